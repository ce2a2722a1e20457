// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn rather than shipped as files.
namespace Artwork {

enum class Scene { Pool, Swimmer, Lanes, Waves, Clock };
QPixmap scene(Scene which, const QSize& size);

// The program's window icon.
QIcon appIcon();

enum class Tool { Add, Edit, Delete, Find, Home, Print, Retest, History };
// A tool-bar icon from the desktop's theme, or a drawn one when the theme has none.
QIcon toolIcon(Tool which);

} // namespace Artwork
