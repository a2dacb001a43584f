# Search, search summary and descriptions benchmark (needs the database that
# tolvane_bench generates).
add_executable(tolvane_bench_search ${CMAKE_CURRENT_LIST_DIR}/bench_search.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchUtil.h)
target_link_libraries(tolvane_bench_search PRIVATE tolvane_gui)
