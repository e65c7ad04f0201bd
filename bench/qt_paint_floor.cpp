// The least a Qt Widgets program spends to show what the playing player shows: three plain windows
// of the player's sizes (file player, equalizer, compact panel) and, from one timer on the GUI thread
// every 30 ms, the same repaints the player makes while it plays: the spectrum chart and the two
// level meters on every tick, the two scrolling text lines and the track bar every fifth tick, a
// clock once a second. Each repaint only copies a prepared picture: no audio, no analysis, no
// drawing of our own. bench/player_vs_peers.sh runs it beside the player as its floor.
//
// Usage: qt_paint_floor   (runs until killed)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

namespace {

// A child that shows a picture, changed in place before each repaint.
class Picture : public QWidget {
public:
    Picture(QWidget* parent, QRect where) : QWidget(parent), image_(where.size(), QImage::Format_RGB32) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(where);
        image_.fill(Qt::black);
    }

    void Step() {
        // A moving stripe, so that every repaint carries new pixels.
        const int x = static_cast<int>(++step_ % static_cast<std::uint64_t>(image_.width()));
        for (int y = 0; y < image_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
            line[x] = 0xFF20C040u ^ static_cast<QRgb>(step_);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
    std::uint64_t step_ = 0;
};

// A frameless window of the player's size; shown once its children are in place.
std::unique_ptr<QWidget> Window(QSize size, QPoint at) {
    auto w = std::make_unique<QWidget>();
    w->setWindowFlag(Qt::FramelessWindowHint);
    w->setFixedSize(size);
    w->move(at);
    w->setAutoFillBackground(true);
    return w;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The player's windows and the areas it repaints while playing (sizes from its windows).
    const std::unique_ptr<QWidget> main = Window({547, 182}, {0, 600});
    const std::unique_ptr<QWidget> equalizer = Window({545, 182}, {0, 400});
    const std::unique_ptr<QWidget> compact = Window({396, 44}, {800, 0});
    auto* spectrum = new Picture(equalizer.get(), {52, 30, 340, 99});
    const std::array<Picture*, 2> meters{new Picture(main.get(), {406, 64, 126, 8}),
                                         new Picture(main.get(), {406, 74, 126, 8})};
    const std::array<Picture*, 3> slow{new Picture(main.get(), {24, 22, 288, 18}),
                                       new Picture(main.get(), {24, 50, 288, 18}),
                                       new Picture(main.get(), {16, 130, 374, 14})};
    auto* clock = new Picture(compact.get(), {150, 6, 60, 30});
    main->show();
    equalizer->show();
    compact->show();

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        spectrum->Step();
        for (Picture* m : meters) {
            m->Step();
        }
        if (ticks % 5 == 0) {
            for (Picture* p : slow) {
                p->Step();
            }
        }
        if (ticks % 33 == 0) {
            clock->Step();
        }
    });
    tick.start(30);
    return QApplication::exec();
}
