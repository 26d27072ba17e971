#pragma once

// An AI settings holder over the settings file in a temporary folder and the keys of whichever
// secure store `lookup` gives at each step.

#include <chrono>
#include <functional>
#include <memory>

#include "review_ai/local_ai_settings.h"
#include "support/temp_support_dir.h"

inline std::unique_ptr<LocalAiSettings> localAiHolder(const TempSupportDir& dir, std::function<SecureStore*()> lookup,
                                                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  return std::make_unique<LocalAiSettings>(std::make_unique<FileLocalAiConfigurationStore>(dir.provider()),
                                           std::make_unique<SecureLocalAiSecretStore>(std::move(lookup), bound));
}
