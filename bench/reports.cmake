# Report layout benchmark: the incident details report of 1,000 incidents
# with all sections, and of one incident.
add_executable(tolvane_bench_reports
  ${CMAKE_CURRENT_LIST_DIR}/bench_reports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/generator.h)
target_link_libraries(tolvane_bench_reports PRIVATE tolvane_core)
