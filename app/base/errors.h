#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The project's failures. Every one carries the text a screen shows; `typeName` is readable,
// unlike typeid names, so a message can name the kind of failure.
class MirevaleError : public std::exception {
 public:
  explicit MirevaleError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}
  const QString& message() const noexcept { return _message; }
  const char* what() const noexcept override { return _utf8.constData(); }
  virtual const char* typeName() const noexcept = 0;

 private:
  QString _message;
  QByteArray _utf8;
};

#define MIREVALE_ERROR_TYPE(Name)                                          \
  class Name : public MirevaleError {                                      \
   public:                                                                 \
    using MirevaleError::MirevaleError;                                    \
    const char* typeName() const noexcept override { return #Name; }       \
  };

// A rule of a store or record refused the operation; the message is the user's text.
MIREVALE_ERROR_TYPE(StateError)
// Text or a file that does not have the expected shape; the message is the user's text.
MIREVALE_ERROR_TYPE(FormatException)
MIREVALE_ERROR_TYPE(NetworkError)
MIREVALE_ERROR_TYPE(TimeoutError)
MIREVALE_ERROR_TYPE(SecureStoreError)  // the user's secure store could not be used
MIREVALE_ERROR_TYPE(LocalAiException)

#undef MIREVALE_ERROR_TYPE

// A file operation failed; `path` names the file.
class FileSystemError : public MirevaleError {
 public:
  FileSystemError(QString message, QString path = {})
      : MirevaleError(std::move(message)), _path(std::move(path)) {}
  const QString& path() const noexcept { return _path; }
  const char* typeName() const noexcept override { return "FileSystemError"; }

 private:
  QString _path;
};

// A question to the AI service was cancelled; screens drop it silently.
class LocalAiCancelled : public MirevaleError {
 public:
  LocalAiCancelled() : MirevaleError(QStringLiteral("cancelled")) {}
  const char* typeName() const noexcept override { return "LocalAiCancelled"; }
};
