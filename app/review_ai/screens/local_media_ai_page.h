#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// The AI explanation screen "AI 词句讲解" for the current subtitle line, in word mode when a
// word is given. Its content arrives with the AI assistant.
class LocalMediaAiPage : public QWidget {
  Q_OBJECT
 public:
  LocalMediaAiPage(QString sentence, QString translation, std::optional<QString> word,
                   QWidget* parent = nullptr);

  const QString& sentence() const { return _sentence; }
  const QString& translation() const { return _translation; }
  const std::optional<QString>& word() const { return _word; }

 private:
  QString _sentence;
  QString _translation;
  std::optional<QString> _word;
};
