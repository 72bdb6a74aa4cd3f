# Writes every build setting of BuildSettings.cmake into the one generated header.
file(READ ${PROJECT_SOURCE_DIR}/config/build_settings.hpp.in _settings_template)
string(CONFIGURE "${_settings_template}" _settings_text @ONLY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/brivel/build_settings.hpp CONTENT "${_settings_text}" @ONLY)
