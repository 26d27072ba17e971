#include "courses/screens/sentence_listening.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/labels.h"

SentenceListening::SentenceListening(QString text, std::optional<QString> mediaUrl,
                                     std::optional<double> startSeconds,
                                     std::optional<double> endSeconds,
                                     std::function<void()> onHeard,
                                     std::function<QCoro::Task<>()> onBeforePlay, QWidget* parent)
    : QWidget(parent),
      _text(std::move(text)),
      _mediaUrl(std::move(mediaUrl)),
      _startSeconds(startSeconds),
      _endSeconds(endSeconds),
      _onHeard(std::move(onHeard)),
      _onBeforePlay(std::move(onBeforePlay)) {
  setObjectName(QStringLiteral("sentence-listening"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(wrappedLabel(QStringLiteral(u"原声与朗读播放即将开放。"), "bodySmall", this, "muted"));
}

OwnedTask<> SentenceListening::stop() { co_return; }
