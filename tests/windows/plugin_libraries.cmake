# Registrar names of the six native plug-ins (plugins/include/plugins/plugin_names.h), in the
# order the host registers them; each library is "<name>_plugin.dll" with the entry point
# "<name>_register_with_registrar".
set(MIREVALE_WINDOWS_PLUGINS
  file_selector secure_storage text_to_speech video_libraries video_output audio_recorder)
