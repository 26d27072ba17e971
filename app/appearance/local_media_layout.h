#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The two visual layouts of the application; the appearance settings store the value name.
enum class LocalMediaLayout { classic, cards };

inline constexpr std::array<LocalMediaLayout, 2> localMediaLayouts{LocalMediaLayout::classic,
                                                                   LocalMediaLayout::cards};

// "classic" or "cards".
QString localMediaLayoutName(LocalMediaLayout layout);
// None for any other text.
std::optional<LocalMediaLayout> localMediaLayoutFromName(QStringView name);
// The text of the layout menu and the settings screen.
QString localMediaLayoutLabel(LocalMediaLayout layout);
