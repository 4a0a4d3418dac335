# cmake -DSOURCE_DIR=<repo> -P cmake/CheckIncludes.cmake
# The include rules of the layers that a compiler cannot check, because the headers in question
# sit in the system's default include folder (sqlite3.h, regex.h, fcntl.h, curl/curl.h, …):
#  - App/, QuorvelLib/ and Plugins/ include no system header but the C++ standard library's;
#  - Platform/ headers are plain C++ (the standard library, and nlohmann/json.hpp for QRLValue);
#  - Platform/Dispatch and Platform/UI sources are interfaces and plain logic: the standard
#    library only. (Platform/Foundation, Net, Gtk and Testing sources may use system libraries.)
set(std_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution expected filesystem format forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
  memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
  scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
  stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex
  typeinfo unordered_map unordered_set utility valarray variant vector version)

function(check_files allowed)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
      list(FIND allowed "${header}" at)
      if(at EQUAL -1)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        set_property(GLOBAL APPEND PROPERTY violations "  ${rel}: <${header}>")
      endif()
    endforeach()
  endforeach()
endfunction()

file(GLOB_RECURSE above_platform ${SOURCE_DIR}/App/*.h ${SOURCE_DIR}/App/*.cpp
  ${SOURCE_DIR}/QuorvelLib/*.h ${SOURCE_DIR}/QuorvelLib/*.cpp
  ${SOURCE_DIR}/Plugins/*.h ${SOURCE_DIR}/Plugins/*.cpp)
check_files("${std_headers}" ${above_platform})

file(GLOB_RECURSE platform_headers ${SOURCE_DIR}/Platform/*.h)
check_files("${std_headers};nlohmann/json.hpp" ${platform_headers})

file(GLOB interface_sources ${SOURCE_DIR}/Platform/Dispatch/*.cpp ${SOURCE_DIR}/Platform/UI/*.cpp)
check_files("${std_headers}" ${interface_sources})

get_property(violations GLOBAL PROPERTY violations)
if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes that break the layers:\n${text}")
endif()
message(STATUS "Every include keeps to its layer")
