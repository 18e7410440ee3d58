// The native end of the page bridge, published to the page's isolated world
// through a QWebChannel: page scripts never reach it directly.
#pragma once

#include <QObject>
#include <QString>

class ShellBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Deliver(const QString& json) { emit message(json); }

public slots:
    void post(const QString& json);  // one message of the page, as JSON text

signals:
    void message(const QString& json);  // one message to the page, as JSON text
};
