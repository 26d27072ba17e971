#pragma once

// The one home of the application's visual constants: the colours the design fixes, the seeds the
// themes' tonal palettes are computed from, the metrics the code uses and the Material icon glyphs.
// Style sheets (ui/theme.cpp), painters and widgets all take them from here; no colour or glyph
// literal lives anywhere else. Colour roles computed from a seed stay computed (TovrinColorScheme).

#include <QColor>
#include <QString>

namespace style {

// ---- Seeds: the tonal palettes of the themes are computed from these ---------------------------
inline constexpr QColor kClassicSeed{0x2F, 0x80, 0xED};  // the classic layout's blue
inline constexpr QColor kCardsSeed{0x28, 0x77, 0x57};    // the cards layout's green
inline constexpr QColor kErrorSeed{0xBA, 0x1A, 0x1A};    // Material's red error palette

// ---- Brand and accents -------------------------------------------------------------------------
inline constexpr QColor kBrandBlue{0x2F, 0x80, 0xED};  // filled controls of the classic layout
inline constexpr QColor kBrandGreen{0x28, 0x77, 0x57};  // the cards layout's primary
inline constexpr QColor kBrandLime{0xDA, 0xF3, 0x6F};   // the cards layout's lettering on dark green
inline constexpr QColor kDeepGreen{0x18, 0x23, 0x1E};   // the cards layout's dark foreground
inline constexpr QColor kSageGrey{0xC5, 0xD0, 0xC9};    // secondary text on dark green
inline constexpr QColor kMistGreen{0xDC, 0xE6, 0xDF};   // icon buttons on the dark rail
inline constexpr QColor kMutedGreen{0xA9, 0xB6, 0xAE};  // unselected items of the dark rail
inline constexpr QColor kOrange{0xF2, 0x99, 0x4A};      // the classic layout's secondary role
inline constexpr QColor kAmber{0xF5, 0x9E, 0x0B};       // the review-all button
inline constexpr QColor kAmberHover{0xE0, 0x8E, 0x06};
inline constexpr QColor kAudioGreen{0x27, 0xAE, 0x60};  // the tile of an audio row (video rows: brand blue)
inline constexpr QColor kErrorRed{0xD3, 0x2F, 0x2F};    // error text outside the theme's roles
inline constexpr QColor kReviewErrorText{0xB4, 0x48, 0x40};  // the vocabulary review's error line
inline constexpr QColor kStudyError{0xE6, 0x51, 0x00};  // the study screen's playback error line
inline constexpr QColor kInlineError{0xB4, 0x48, 0x40};  // the one error line of dictionary and notebooks
inline constexpr QColor kPosLabel{0xED, 0xF2, 0xEC};     // a definition's part-of-speech label
inline constexpr QColor kResolvedInk{0x28, 0x77, 0x57};  // a word the dictionary confirmed
inline constexpr QColor kResolvedTint{0xED, 0xF6, 0xF1};
inline constexpr QColor kPendingInk{0xEF, 0x6C, 0x00};   // a word still unconfirmed (orange)
inline constexpr QColor kPendingTint{0xFF, 0xF3, 0xE8};
inline constexpr QColor kMessageCard{0xFD, 0xEC, 0xEA};  // the light red card of a failed load

// ---- Neutrals ----------------------------------------------------------------------------------
inline constexpr QColor kWhite{0xFF, 0xFF, 0xFF};
inline constexpr QColor kBlack{0x00, 0x00, 0x00};
inline constexpr QColor kInk{0x1F, 0x29, 0x37};          // the classic layout's text (gray 800)
inline constexpr QColor kSlate900{0x0F, 0x17, 0x2A};     // shadows of painted rows
inline constexpr QColor kSlate500{0x64, 0x74, 0x8B};     // unselected navigation items
inline constexpr QColor kSlate400{0x94, 0xA3, 0xB8};     // hints, disabled labels
inline constexpr QColor kSlate200{0xE2, 0xE8, 0xF0};     // disabled fills
inline constexpr QColor kClassicPage{0xF7, 0xFA, 0xFC};  // the classic layout's page
inline constexpr QColor kClassicField{0xFB, 0xFC, 0xFE};  // the classic layout's text fields
inline constexpr QColor kGrey300{0xE0, 0xE0, 0xE0};      // text field outline (classic)
inline constexpr QColor kGrey200{0xEE, 0xEE, 0xEE};      // dividers (classic)
inline constexpr QColor kCardsPage{0xF5, 0xF5, 0xEF};    // the cards layout's warm page
inline constexpr QColor kCardsBorder{0xE2, 0xE5, 0xDF};  // card outline (cards)
inline constexpr QColor kCardsField{0xD8, 0xDD, 0xD7};   // text field outline (cards)
inline constexpr QColor kSnackBackground{0x31, 0x30, 0x33};  // until the sheet sets it
inline constexpr QColor kSnackText{0xF4, 0xEF, 0xF4};    // snack bar text
inline constexpr QColor kSnackAction{0xD0, 0xBC, 0xFF};  // snack bar action

// ---- Keyboard focus ----------------------------------------------------------------------------
// Dark rings, so they show on the page, on white cards and on filled blue or green controls alike.
inline constexpr QColor kClassicFocusRing = kInk;
inline constexpr QColor kCardsFocusRing = kDeepGreen;
inline constexpr int kFocusRingWidth = 2;

// A colour at `alpha` (0..255).
constexpr QColor withAlpha(const QColor& color, int alpha) {
  return QColor(color.red(), color.green(), color.blue(), alpha);
}

// ---- The study screen's dark classic view ------------------------------------------------------
namespace study {
inline constexpr QColor kSurface{0x12, 0x12, 0x12};       // panels of the dark theme
inline constexpr QColor kErrorPink{0xCF, 0x66, 0x79};     // the dark theme's error role
inline constexpr QColor kControlBar{0x1A, 0x1A, 0x1A};    // the control bar
inline constexpr QColor kBandDark{0x2C, 0x3E, 0x50};      // masked and input bands, timing panel
inline constexpr QColor kBandLight{0x34, 0x49, 0x5E};     // result and system-keyboard bands
inline constexpr QColor kKeyboard{0x2A, 0x2A, 0x2A};      // the soft keyboard
inline constexpr QColor kKey{0x3A, 0x3A, 0x3A};           // a letter key
inline constexpr QColor kKeyPressed{0x5A, 0x5A, 0x5A};    // a key while its press shows
inline constexpr QColor kIgnored{0xBD, 0xBD, 0xBD};       // grey 400
inline constexpr QColor kWrong{0xE5, 0x39, 0x35};         // red
inline constexpr QColor kUnlearned{0x61, 0x61, 0x61};     // grey 700
inline constexpr QColor kDue{0xFB, 0x8C, 0x00};           // orange
inline constexpr QColor kMastered{0x43, 0xA0, 0x47};      // green
inline constexpr QColor kFound{0x66, 0xBB, 0x6A};         // a found word in the result band
inline constexpr QColor kMissed{0xEF, 0x53, 0x50};        // a missed word in the result band
inline constexpr QColor kAmberOn{0xFF, 0xC1, 0x07};       // auto-skip and timing when on
inline constexpr QColor kGreenOn{0x4C, 0xAF, 0x50};       // play, repeat on
inline constexpr QColor kPanel{0x1E, 0x1E, 0x1E};         // the side panel
inline constexpr QColor kRail{0x16, 0x16, 0x16};          // the tab rail
inline constexpr int kFaintWhiteAlpha = 61;               // disabled controls (24 %)
inline constexpr int kDimWhiteAlpha = 140;                // dimmed icons
inline constexpr int kScrimAlpha = 97;                    // the layer under an overlaid panel (38 %)
inline constexpr int kMaskAlpha = 242;                    // the mask panel (95 %)
inline constexpr int kTranslationBandAlpha = 40;          // faint green under the translation
inline constexpr int kRailTintAlpha = 90;                 // blue behind the selected tab
inline constexpr int kCardsBadgeAlpha = 38;               // a cue's number badge in the cards list (15 %)
}  // namespace study

// ---- Translucent layers ------------------------------------------------------------------------
inline constexpr int kRowShadowAlpha = 14;        // kSlate900 under a painted row
inline constexpr int kBarShadeAlpha = 28;         // black along the top of the bottom bar
inline constexpr int kDarkRailHoverAlpha = 20;    // white under a hovered button of the dark rail
inline constexpr int kNavigationBarIndicatorAlpha = 31;  // brand blue behind a selected item (12 %)
inline constexpr int kNavigationRailIndicatorAlpha = 26;  // brand blue behind a selected item (10 %)

// A colour as a style sheet writes it: "#RRGGBB" when opaque, else "rgba(r, g, b, a)".
QString css(const QColor& color);

// ---- Metrics (pixels) --------------------------------------------------------------------------
inline constexpr int kBasePixelSize = 14;   // body text
inline constexpr int kIconSize = 24;        // a Material icon at its design size
inline constexpr int kSmallIconSize = 22;
inline constexpr int kTileIconSize = 26;    // the glyph of a row's tile
inline constexpr int kEnterIconSize = 16;   // the arrow of an "enter" link
inline constexpr int kEmptyIconSize = 64;   // the icon of an empty state
inline constexpr int kChipSpacing = 8;      // between the chips of a strip
inline constexpr int kTintAlpha = 20;       // an 8 % tint of a colour
inline constexpr int kButtonRadius = 12;    // review-all and similar large buttons
inline constexpr int kCardRadius = 20;
inline constexpr int kFieldRadius = 12;
inline constexpr int kRevealMargin = 16;  // between a line scrolled into view and the view's edge

// ---- Material icon glyphs (code points of the Material Icons font) -----------------------------
namespace glyph {
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kApps = 0xE5C3;
inline constexpr char32_t kArrowBack = 0xE5C4;
inline constexpr char32_t kArrowForward = 0xE5C8;
inline constexpr char32_t kAudioFile = 0xEB82;
inline constexpr char32_t kAudiotrack = 0xE3A1;
inline constexpr char32_t kAutoAwesome = 0xE65F;
inline constexpr char32_t kBook = 0xE865;
inline constexpr char32_t kBookmarkAdd = 0xE598;
inline constexpr char32_t kCheck = 0xE5CA;
inline constexpr char32_t kBookmark = 0xE866;
inline constexpr char32_t kBookmarkBorder = 0xE867;
inline constexpr char32_t kCheckBox = 0xE834;
inline constexpr char32_t kCheckBoxOutlineBlank = 0xE835;
inline constexpr char32_t kChevronRight = 0xE5CC;
inline constexpr char32_t kClose = 0xE5CD;
inline constexpr char32_t kCloudOff = 0xE2C1;
inline constexpr char32_t kCreateNewFolder = 0xE2CC;
inline constexpr char32_t kDashboard = 0xE871;
inline constexpr char32_t kDelete = 0xE872;
inline constexpr char32_t kEditNote = 0xE745;
inline constexpr char32_t kDoneAll = 0xE877;
inline constexpr char32_t kEvent = 0xE878;
inline constexpr char32_t kEventRepeat = 0xEB7B;
inline constexpr char32_t kExpandLess = 0xE5CE;
inline constexpr char32_t kExpandMore = 0xE5CF;
inline constexpr char32_t kFileDownload = 0xE2C4;
inline constexpr char32_t kFolder = 0xE2C7;
inline constexpr char32_t kFormatQuote = 0xE244;
inline constexpr char32_t kGroups = 0xF233;
inline constexpr char32_t kHome = 0xE88A;
inline constexpr char32_t kInsights = 0xF092;
inline constexpr char32_t kLock = 0xE897;
inline constexpr char32_t kLogout = 0xE9BA;
inline constexpr char32_t kMail = 0xE158;
inline constexpr char32_t kMic = 0xE029;
inline constexpr char32_t kMoreVert = 0xE5D4;
inline constexpr char32_t kOfflinePin = 0xE90A;
inline constexpr char32_t kOndemandVideo = 0xE63A;
inline constexpr char32_t kPause = 0xE034;
inline constexpr char32_t kPerson = 0xE7FD;
inline constexpr char32_t kPlayArrow = 0xE037;
inline constexpr char32_t kPlaylistAdd = 0xE03B;
inline constexpr char32_t kPsychology = 0xEA4A;
inline constexpr char32_t kRadioChecked = 0xE837;
inline constexpr char32_t kRadioUnchecked = 0xE836;
inline constexpr char32_t kReceiptLong = 0xEF6E;
inline constexpr char32_t kRecordVoiceOver = 0xE91F;
inline constexpr char32_t kRefresh = 0xE5D5;
inline constexpr char32_t kReplay = 0xE042;
inline constexpr char32_t kSave = 0xE161;
inline constexpr char32_t kSchedule = 0xE8B5;
inline constexpr char32_t kSchool = 0xE80C;
inline constexpr char32_t kSearch = 0xE8B6;
inline constexpr char32_t kSend = 0xE163;
inline constexpr char32_t kSettings = 0xE8B8;
inline constexpr char32_t kSmartToy = 0xF06C;
inline constexpr char32_t kStar = 0xE838;
inline constexpr char32_t kStarOutline = 0xF06F;
inline constexpr char32_t kTextSnippet = 0xF1C6;
inline constexpr char32_t kSms = 0xE625;
inline constexpr char32_t kStop = 0xE047;
inline constexpr char32_t kVideoFile = 0xEB87;
inline constexpr char32_t kVideoLibrary = 0xE04A;
inline constexpr char32_t kViewAgenda = 0xE8E9;
inline constexpr char32_t kVisibility = 0xE8F4;
inline constexpr char32_t kVisibilityOff = 0xE8F5;
inline constexpr char32_t kWorkspacePremium = 0xE7AF;
inline constexpr char32_t kVolumeUp = 0xE050;
}  // namespace glyph

// Icons of the study screen.
namespace glyph {
inline constexpr char32_t kSkipPrevious = 0xE045;
inline constexpr char32_t kSkipNext = 0xE044;
inline constexpr char32_t kRepeat = 0xE040;
inline constexpr char32_t kFastForward = 0xE01F;
inline constexpr char32_t kVideocam = 0xE04B;
inline constexpr char32_t kVideocamOff = 0xE04C;
inline constexpr char32_t kTranslate = 0xE8E2;
inline constexpr char32_t kGradient = 0xE3E9;
inline constexpr char32_t kBlock = 0xE14B;
inline constexpr char32_t kTune = 0xE429;
inline constexpr char32_t kKeyboard = 0xE312;
inline constexpr char32_t kKeyboardHide = 0xE31A;
inline constexpr char32_t kEdit = 0xE3C9;
inline constexpr char32_t kBackspace = 0xE14A;
inline constexpr char32_t kChevronLeft = 0xE5CB;
inline constexpr char32_t kSubtitles = 0xE048;
inline constexpr char32_t kMenuBook = 0xEA19;
inline constexpr char32_t kBarChart = 0xE26B;
inline constexpr char32_t kChat = 0xE0B7;
inline constexpr char32_t kCallMerge = 0xE0B3;
inline constexpr char32_t kContentCut = 0xE14E;
inline constexpr char32_t kBuild = 0xE869;
inline constexpr char32_t kViewSidebar = 0xF114;
inline constexpr char32_t kGraphicEq = 0xE1B8;  // the sound wave of an audio item (cards)
}  // namespace glyph

}  // namespace style
