#include "courses/screens/course_practice.h"

#include <QVBoxLayout>

#include <QLabel>

#include "ui/labels.h"

CoursePractice::CoursePractice(CoursePracticeArguments arguments, QWidget* parent)
    : QWidget(parent), _arguments(std::move(arguments)) {
  setObjectName(QStringLiteral("course-practice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(styledLabel(QStringLiteral(u"句子练习"), "titleMedium", this));
  const int count = _arguments.units ? int(_arguments.units->size()) : 0;
  column->addWidget(wrappedLabel(QStringLiteral(u"本课时共 %1 句，逐句练习即将开放。").arg(count),
                                 "bodyMedium", this, "muted"));
}

OwnedTask<> CoursePractice::stopAudio() { co_return; }
