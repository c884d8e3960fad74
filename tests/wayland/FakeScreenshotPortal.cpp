// A stand-in for the desktop's screenshot portal on a private session bus:
// it answers every Screenshot request with the response code given on its
// command line (1: cancelled, 2: ended otherwise) and no picture, as a portal
// does when the user or the desktop says no. It sends the Response signal
// right after the reply, so a caller that subscribes only after its call
// returns misses it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <cstdio>
#include <cstdlib>

namespace {

class TFakePortal final : public QDBusVirtualObject {
public:
    explicit TFakePortal(uint code) : code_(code) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.portal.Screenshot") ||
            message.member() != QStringLiteral("Screenshot"))
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
        QString sender = message.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusConnection bus = connection;
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code_ << QVariantMap();
        bus.send(response);
        return true;
    }

private:
    uint code_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESPONSE-CODE\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    TFakePortal portal(uint(std::strtoul(argv[1], nullptr, 10)));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own the portal's name on the session bus\n");
        return 1;
    }
    return app.exec();
}
