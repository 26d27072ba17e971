#pragma once

// Qt's own texts (standard buttons, file dialogs, context menus) in Chinese, like the rest of the
// interface. False when the translation files are not installed.
bool installQtTranslations();
