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
    // One message of the page, as JSON text, and the address of the
    // document that posted it.
    void post(const QString& source, const QString& json);

signals:
    void message(const QString& json);  // one message to the page, as JSON text
};
