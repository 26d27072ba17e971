#include "courses/screens/course_widgets_p.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "base/errors.h"
#include "base/files.h"
#include "session/api_exception.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"

QString storeErrorText(const std::exception_ptr& error, const QString& fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const StateError& state) {
    return state.message();
  } catch (const std::exception& other) {
    if (isFileSystemFailure(other)) return fileSystemFailureText();
    return fallback;
  } catch (...) {
    return fallback;
  }
}

QString storeOrServiceText(const std::exception_ptr& error) {
  return storeErrorText(error, errorMessage(error));
}
