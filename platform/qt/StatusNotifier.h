#pragma once

// True when a StatusNotifierItem host (the tray of KDE Plasma, of GNOME with
// the AppIndicator extension, of waybar and most panels today) is registered
// on the session bus: Qt then shows tray icons there rather than in an XEmbed
// tray, having asked the same question once when its first icon was made.
bool StatusNotifierHostRegistered();
