# cmake -DPAGE=<folder> -DORIGIN=<Core API origin> -DGAME_SERVER=<host[:port]> -P CheckPage.cmake
# Stops the build unless the page in PAGE was built for this build's Core API origin and game server, as the
# settings file its build writes says: a page built for another origin would send the hub token there.
set(wanted "this build's Core API origin ${ORIGIN} and game server ${GAME_SERVER}")
set(how "build it with scripts/build, which takes both from the build's settings")
set(settings_file "${PAGE}/build-settings.json")
if(NOT EXISTS "${PAGE}/index.html" OR NOT EXISTS "${settings_file}")
  message(FATAL_ERROR "The page in ${PAGE} is not built for ${wanted}: ${how}.")
endif()
file(READ "${settings_file}" settings)
string(JSON origin ERROR_VARIABLE origin_error GET "${settings}" coreApiOrigin)
string(JSON game_server ERROR_VARIABLE game_server_error GET "${settings}" gameServer)
if(origin_error OR game_server_error)
  message(FATAL_ERROR "The page in ${PAGE} does not say what it was built for, so it is not built for ${wanted}: ${how}.")
endif()
if(NOT origin STREQUAL ORIGIN OR NOT game_server STREQUAL GAME_SERVER)
  message(FATAL_ERROR "The page in ${PAGE} was built for the Core API origin ${origin} and game server "
    "${game_server}, not for ${wanted}: ${how}.")
endif()
