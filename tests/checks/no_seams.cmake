# cmake -DSHIPPED=<program> -DSEAMED=<its test build> -P no_seams.cmake
# The program users run holds neither a test seam's setting nor a --wrap
# wrapper; its test build holds all of them, which shows that the search
# finds them where they are.
cmake_minimum_required(VERSION 3.20)
set(pattern "ZELVARO_TEST_[A-Z_]+|__wrap_[A-Za-z0-9_]+")

function(seams_in file out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no such program: ${file}")
  endif()
  file(STRINGS "${file}" lines REGEX "${pattern}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "${pattern}" names "${line}")
    list(APPEND found ${names})
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

seams_in("${SHIPPED}" shipped)
if(shipped)
  message(FATAL_ERROR "the shipped program carries test seams: ${shipped}")
endif()

seams_in("${SEAMED}" seamed)
foreach(name ZELVARO_TEST_MAX_TEXTURE_SIZE ZELVARO_TEST_PIXEL_FORMAT_NUMBER
        __wrap_glGetIntegerv __wrap_glTexImage2D __wrap_zelvaro_chosen_pixel_format
        __wrap_openat __wrap_linkat __wrap_renameat __wrap_unlinkat __wrap_fdatasync __wrap_fchmod __wrap_flock)
  if(NOT name IN_LIST seamed)
    message(FATAL_ERROR "the test build lacks ${name}; found: ${seamed}")
  endif()
endforeach()
message(STATUS "shipped program: no seams; test build: ${seamed}")
