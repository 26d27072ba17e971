// Private messages of the stand-in engine, sent to the host's top-level window by the tests;
// the stand-in's top-level message hook answers them, so the host never sees them.
#pragma once

#include <windows.h>

// Answered with kStubEchoAnswer: shows that the engine sees top-level messages first.
constexpr UINT kStubEchoMessage = WM_APP + 0x71;
constexpr LRESULT kStubEchoAnswer = 0x5A17;
// The stand-in sends the window WM_DPICHANGED (120 DPI) suggesting kStubDpiRect (x, y, w, h).
constexpr UINT kStubDpiChangeMessage = WM_APP + 0x72;
constexpr LONG kStubDpiRect[4] = {40, 30, 1111, 666};
// Answered with 1 when the keyboard focus is on the view.
constexpr UINT kStubFocusQueryMessage = WM_APP + 0x73;
// Takes the keyboard focus away from the view.
constexpr UINT kStubFocusClearMessage = WM_APP + 0x74;
// Writes the window's placement to the log.
constexpr UINT kStubPlacementMessage = WM_APP + 0x75;
// Posted to the view by a forced redraw: the stand-in "draws" a frame.
constexpr UINT kStubFrameMessage = WM_APP + 0x101;
