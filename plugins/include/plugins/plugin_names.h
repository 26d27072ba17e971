#pragma once

// The registrar names of the six native plug-ins, in the order the host registers them.
namespace plugin_names {
inline constexpr char fileSelector[] = "file_selector";
inline constexpr char secureStorage[] = "secure_storage";
inline constexpr char textToSpeech[] = "text_to_speech";
inline constexpr char videoLibraries[] = "video_libraries";
inline constexpr char videoOutput[] = "video_output";
inline constexpr char audioRecorder[] = "audio_recorder";
}  // namespace plugin_names
