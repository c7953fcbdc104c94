// The yardstick for start-up: an empty Qt window of the main window's size that ends as soon as
// it has painted once. Whole-program scripts time it against the desktop program.
#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (!m_painted) {
            m_painted = true;
            // After the frame went out, as the desktop program's --exit-after-first-paint: the
            // time on CLOCK_MONOTONIC for bench/app/first-paint.sh, then the usual teardown.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first paint %.6f\n", std::chrono::duration<double>(now).count());
                std::fflush(stdout);
                QApplication::quit();
            });
        }
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(800, 572);
    window.show();
    return app.exec();
}
