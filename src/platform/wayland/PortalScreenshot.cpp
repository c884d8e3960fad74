/*
 * Takes one non-interactive picture through the portal's Screenshot method and reads the local
 * file its answer names. The Response signal is followed on the request path derived from a random
 * token before the call is made. If the reply names a different handle, the subscription moves
 * there. A nested event loop then waits for the answer or the deadline. TSubscription and
 * TPortalFile are scope guards, so the signal is unsubscribed and the file removed on every way
 * out, including exceptions.
 */
#include "platform/wayland/PortalScreenshot.h"

#include "platform/core/Exceptions.h"
#include "platform/wayland/PortalResponse.h"
#include "platform/wayland/WaylandSession.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The request object's path that the portal will use for our token: the
// caller's unique name without its colon, dots as underscores.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    // A unique name such as ":1.42" becomes "1_42", giving a path ending in "/request/1_42/" and
    // the token.
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Subscribed for the life of the object; the portal's name as service makes
// the bus deliver only signals that its owner sent.
class TSubscription {
public:
    // A failed connect throws, so the request is never sent without something listening for its
    // answer.
    TSubscription(QDBusConnection& bus, const QString& path, TPortalResponse& response)
        : bus_(bus), path_(path), response_(response) {
        if (!bus_.connect(PortalService, path_, RequestInterface, QStringLiteral("Response"),
                          &response_, SLOT(Response(uint, QVariantMap))))
            throw Exception("Cannot follow the screenshot portal's answer: " +
                            bus_.lastError().message().toStdString());
    }
    // Disconnects with exactly the arguments of the connect, so only this slot is removed.
    ~TSubscription() {
        bus_.disconnect(PortalService, path_, RequestInterface, QStringLiteral("Response"),
                        &response_, SLOT(Response(uint, QVariantMap)));
    }
    TSubscription(const TSubscription&) = delete;
    TSubscription& operator=(const TSubscription&) = delete;
    const QString& Path() const { return path_; }

private:
    QDBusConnection& bus_;
    QString path_;
    TPortalResponse& response_;
};

// Removes the portal's file on every way out; only a regular file, never
// what a link points to.
class TPortalFile {
public:
    explicit TPortalFile(std::string path) : path_(std::move(path)) {}
    // lstat does not follow a link, so a link at the path is left and its target is never touched.
    ~TPortalFile() {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path_.c_str());
    }
    TPortalFile(const TPortalFile&) = delete;
    TPortalFile& operator=(const TPortalFile&) = delete;

private:
    std::string path_;
};

} // namespace

std::unique_ptr<TBitmap> TakePortalScreenshot(const TPictureFileReader& read,
                                              std::chrono::milliseconds wait) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw Exception(
            NoPortalMessage("no session bus: " + bus.lastError().message().toStdString()));
    // The token is "korvalet" and eight zero-padded hex digits of a 32-bit random number, e.g.
    // 0x1a2b gives "korvalet00001a2b".
    const QString token = QStringLiteral("korvalet%1")
                              .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // Declared before the subscription so that it outlives it: locals are destroyed in reverse
    // order.
    TPortalResponse response;
    std::unique_ptr<TSubscription> subscription =
        std::make_unique<TSubscription>(bus, RequestPath(bus, token), response);

    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    call << QString() // no parent window
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), false},
                        {QStringLiteral("interactive"), false}};
    const QDBusMessage reply = bus.call(call);
    // Any error reply throws before waiting, and the subscription guard then unsubscribes.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        const std::string detail =
            (name + QStringLiteral(": ") + reply.errorMessage()).toStdString();
        // These errors mean nothing on the bus implements the portal, as opposed to a portal that
        // failed the request.
        if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"))
            throw Exception(NoPortalMessage(detail));
        throw Exception("Cannot capture the screen: the screenshot portal failed (" + detail + ")");
    }
    // A portal older than handle tokens answers on a path of its own.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // An answer already taken on the first path is kept; otherwise the old subscription is dropped
    // before following the handle the portal named.
    if (!handle.isEmpty() && handle != subscription->Path() && !response.Answered()) {
        subscription.reset();
        subscription = std::make_unique<TSubscription>(bus, handle, response);
    }

    // The loop ends on whichever comes first: the answer or the single-shot deadline, whose
    // milliseconds are cast to int.
    if (!response.Answered()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&response, &TPortalResponse::Arrived, &loop, &QEventLoop::quit);
        deadline.start(int(wait.count()));
        loop.exec();
    }
    // Unsubscribed before the outcome is judged, so no later signal can change the response.
    subscription.reset();
    if (!response.Answered())
        throw Exception("Cannot capture the screen: the desktop's screenshot portal gave no "
                        "answer within " +
                        std::to_string(wait.count() / 1000) + " seconds");
    // Code 1 (cancelled by the user) and any other non-zero code are told apart in the message.
    if (response.Code() != 0) throw Exception(PortalRefusedMessage(response.Code() == 1));

    const QUrl uri(response.Results().value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        throw Exception("Cannot capture the screen: the screenshot portal's picture is not a "
                        "local file (\"" +
                        uri.toString().toStdString() + "\")");
    const std::string path = uri.toLocalFile().toStdString();
    // Made before read, so the file is removed once read returns or throws.
    const TPortalFile removed(path);
    return read(path);
}

} // namespace plat
