#pragma once

#include <QApplication>
#include <QPointF>
#include <QWidget>

// Shared by the Qt host tests (defined in QtHostTest.cpp).
namespace korvalis {

// The one QApplication of the test program.
QApplication& TestApplication();

// Sends a move, press and release at a point of a widget, as the window system does, then lets
// Qt deliver what follows.
void QtClick(QWidget* widget, QPointF at);

} // namespace korvalis
