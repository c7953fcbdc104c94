#pragma once

// GCC's -Wnull-dereference reports Qt's own inline code (QWidget::isVisible, QPointer, moc output)
// at -O2 as "potential null pointer dereference"; those are not ours to fix. Every header of the
// Qt host includes this first so that its moc output is covered too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wnull-dereference"
#endif
