# Included by this folder's CMakeLists.txt: the input-event reader and the colour wave.
add_library(inputevents STATIC ${CMAKE_CURRENT_LIST_DIR}/EventHandling.cpp ${CMAKE_CURRENT_LIST_DIR}/InputNode.cpp)
target_include_directories(inputevents PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(inputevents PUBLIC delayedopen logging host)

add_library(colorwave STATIC ${CMAKE_CURRENT_LIST_DIR}/ColorWave.cpp)
target_include_directories(colorwave PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(colorwave PRIVATE gen_model)
