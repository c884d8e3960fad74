#pragma once
// Where each of the toolkit's outputs lies in a picture of the whole Wayland
// desktop: the outputs' logical layout moved to (0, 0) and scaled by the
// largest scale, in device pixels, as the compositor's and the portal's
// pictures are laid out. Needs the running QGuiApplication.
#include <QRect>

#include <vector>

class QScreen;

namespace plat {

struct TOutputInPicture {
    QScreen* Screen = nullptr;
    QRect Device; // the output's pixels in the picture
};

std::vector<TOutputInPicture> OutputsInPicture();

} // namespace plat
