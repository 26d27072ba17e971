#include "courses/screens/course_widgets_p.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme.h"
#include "ui/theme_colors.h"

