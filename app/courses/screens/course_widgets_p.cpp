#include "courses/screens/course_widgets_p.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "base/errors.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"

QString stateErrorText(const std::exception_ptr& error, const QString& fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const StateError& state) {
    return state.message();
  } catch (...) {
    return fallback;
  }
}
