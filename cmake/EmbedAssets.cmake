# Embedded page files: a host tool compresses a folder with Brotli into a generated C++ source at build time.
# brivel_embed_assets(<library> <folder> <function> [BUILT_FOR <origin> <game server>]) makes a static library
# whose one function `const platform::AssetStore& <function>()` returns the folder's files by URL path. With
# BUILT_FOR, the build stops unless the page in the folder was built for that Core API origin and game server.
add_executable(brivel_embed_assets ${CMAKE_CURRENT_LIST_DIR}/tools/embed_assets.cpp)
target_link_libraries(brivel_embed_assets PRIVATE PkgConfig::BROTLI)

function(brivel_embed_assets library folder function)
  cmake_parse_arguments(EMBED "" "" "BUILT_FOR" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  set(output ${PROJECT_BINARY_DIR}/generated/assets/${library}.cpp)
  set(check)
  if(EMBED_BUILT_FOR)
    list(GET EMBED_BUILT_FOR 0 origin)
    list(GET EMBED_BUILT_FOR 1 game_server)
    set(check COMMAND ${CMAKE_COMMAND} -DPAGE=${folder} -DORIGIN=${origin} -DGAME_SERVER=${game_server}
                      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckPage.cmake)
  endif()
  add_custom_command(OUTPUT ${output}
    ${check}
    COMMAND brivel_embed_assets ${folder} ${output} ${function}
    DEPENDS brivel_embed_assets ${inputs}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_library(${library} STATIC ${output})
  target_link_libraries(${library} PUBLIC brivel_platform)
endfunction()

# The page: web/dist once the page is built, else, outside a release, a small page that says so. The glob makes
# a later page build re-run the configuration, which then picks web/dist. A release embeds web/dist or fails.
file(GLOB_RECURSE _brivel_page_watch CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/dist/*)
if(BRIVEL_RELEASE OR EXISTS ${PROJECT_SOURCE_DIR}/web/dist/index.html)
  set(BRIVEL_PAGE_DIR ${PROJECT_SOURCE_DIR}/web/dist CACHE INTERNAL "Folder of the embedded page")
else()
  set(BRIVEL_PAGE_DIR ${PROJECT_SOURCE_DIR}/src/platform/not_built CACHE INTERNAL "Folder of the embedded page")
endif()
