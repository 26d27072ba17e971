#pragma once

// The signed-in home shell over the whole sample account (the course's media written to `media`),
// as the Orca tests walk it.

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/fake_learning_sample.h"

inline std::unique_ptr<FakeLearningSample> startSampleHome(AppFixture& f, const QTemporaryDir& media) {
  EXPECT_TRUE(media.isValid());
  writeCourseSampleMedia(media.path());
  auto sample = std::make_unique<FakeLearningSample>(f.service, media.path());
  f.startSignedIn(3, {1280, 720});
  return sample;
}
