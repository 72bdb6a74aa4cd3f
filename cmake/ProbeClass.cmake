# Compiles the JVM test session's probe class (class file version 52) and embeds its bytes into
# brivel_installer as the generated source probe_class_bytes.cpp (see installer/session/probe_class.hpp).
find_package(Java 17 COMPONENTS Development REQUIRED)

function(brivel_embed_probe_class target)
  set(java_source ${CMAKE_CURRENT_SOURCE_DIR}/session/probe/KormedaSessionProbe.java)
  set(class_dir ${CMAKE_CURRENT_BINARY_DIR}/probe_classes)
  set(class_file ${class_dir}/KormedaSessionProbe.class)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/probe_class_bytes.cpp)
  add_custom_command(OUTPUT ${class_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${class_dir}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -g:none -Xlint:-options -encoding UTF-8 -d ${class_dir} ${java_source}
    DEPENDS ${java_source}
    COMMENT "Compiling KormedaSessionProbe.class"
    VERBATIM)
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${class_file} -DOUTPUT=${generated} -DSYMBOL=installer::session_probe_class
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
    DEPENDS ${class_file} ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
    COMMENT "Embedding KormedaSessionProbe.class"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
endfunction()
