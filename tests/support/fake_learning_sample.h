#pragma once

// The whole fake learning service with one small, coherent sample account behind it: every route
// the application calls, each with a few records that fit together (the course "日常英语入门",
// its words in the dictionary and the vocabulary notebook, its sentences in the sentence
// notebook, the due words of the review, figures on the dashboard and the report, a speaking
// scene with a scripted partner, a group whose assignment is the course, notes on it, and a paid
// order for it). What the learner changes stays in memory for the life of the object. Answers,
// scenes and the AI are scripted. The stand-alone program (scripts/fake-service.sh) serves it;
// a test that wants the whole service can build it too.
//
//   FakeService service;
//   FakeLearningSample sample(service, mediaFolder);  // after writeCourseSampleMedia(mediaFolder)
//   ... sample.vocabulary.items(sample.currentWords) ...
//
// Sign-in takes any user name and password; "/api/v1/me" answers with the name last signed in.
// A password reset takes any identifier and the verification code "123456".

#include <QString>

#include "support/fake_assistant_routes.h"
#include "support/fake_course_routes.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_learning_tools_routes.h"
#include "support/fake_notebook_routes.h"
#include "support/fake_review_routes.h"
#include "support/fake_scenes_routes.h"
#include "support/fake_service.h"
#include "support/fake_statistics_routes.h"

class FakeLearningSample {
 public:
  static constexpr const char* kResetCode = "123456";

  FakeLearningSample(FakeService& service, const QString& mediaFolder);
  FakeLearningSample(const FakeLearningSample&) = delete;  // the routes hold this object
  FakeLearningSample& operator=(const FakeLearningSample&) = delete;

  QString username = QStringLiteral("learner");  // the account's name, from the last sign-in
  CourseSample courses;
  FakeDictionary dictionary;
  FakeNotebooks vocabulary;
  FakeNotebooks sentences;
  FakeReviewRoutes review;
  FakeStatistics statistics;
  FakeLearningTools tools;
  FakeAssistant assistant;
  FakeScenes scenes;
  qint64 currentWords = 0;      // the current vocabulary notebook
  qint64 currentSentences = 0;  // the current sentence notebook

 private:
  void installAccount(FakeService& service);
  void seedDictionary();
  void seedNotebooks();
  void seedReview();
  void seedStatistics();
  void seedTools();
  void seedScenes();
};
