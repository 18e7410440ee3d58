// The floor for the Linux program's idle and start-up figures: the bare
// engine showing one page in one window, with nothing of the overlay's.
//   bench_minimal_engine URL [--hidden]
// --hidden shows the window once and hides it, as a tray program would
// without keeping its page visible.
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const bool hidden = argc > 2 && std::strcmp(argv[2], "--hidden") == 0;
    QWebEngineView view;
    view.resize(460, 210);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    if (hidden) QTimer::singleShot(0, &view, &QWidget::hide);
    return app.exec();
}
