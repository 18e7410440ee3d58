// A fullscreen native Wayland window of one colour that takes the focus, as
// a game does, and writes what it receives to standard output, one a line
// ("mapped" once shown, "click"): the Wayland twin of fullscreen_game.py.
// Run with QT_QPA_PLATFORM=wayland.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>

namespace {

void Say(const char* word) {
    std::puts(word);
    std::fflush(stdout);
}

class Game : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0, 192, 0));
        if (!painted) Say("mapped");
        painted = true;
    }
    void mousePressEvent(QMouseEvent*) override { Say("click"); }

private:
    bool painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Game game;
    game.showFullScreen();
    return QGuiApplication::exec();
}
