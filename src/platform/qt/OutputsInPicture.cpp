/*
 * Places each screen in the whole desktop picture. A first pass finds the smallest top-left corner
 * and the largest device pixel ratio over all screens. A second pass shifts each screen's logical
 * geometry by that corner and scales it by that ratio.
 */
#include "platform/qt/OutputsInPicture.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace plat {

std::vector<TOutputInPicture> OutputsInPicture() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<TOutputInPicture> outputs;
    if (screens.isEmpty()) return outputs;
    QPoint least = screens.front()->geometry().topLeft();
    // Starts at 1, so the picture is never scaled below logical size.
    qreal scale = 1;
    for (const QScreen* screen : screens) {
        least.setX(std::min(least.x(), screen->geometry().x()));
        least.setY(std::min(least.y(), screen->geometry().y()));
        scale = std::max(scale, screen->devicePixelRatio());
    }
    for (QScreen* screen : screens) {
        // E.g. screens at (-1920, 0) and (0, 0) with ratio 2 put the second one at device x 3840.
        const QRect logical = screen->geometry().translated(-least);
        outputs.push_back(
            {screen, QRect(qRound(logical.x() * scale), qRound(logical.y() * scale),
                           qRound(logical.width() * scale), qRound(logical.height() * scale))});
    }
    return outputs;
}

} // namespace plat
