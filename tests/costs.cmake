# The heaviest tests and their seconds in the sanitizer build (scripts/test.sh
# on two cores; build-asan/Testing/Temporary/CTestCostData.txt has the figures
# of the last run). CTest starts tests in the order of their cost, so these
# start first and no long test is left running alone at the end. A test not
# listed costs 0 on the first run; CTest times it and keeps the figure in the
# build folder for the next one. Names no test has are passed over.
set(zorbel_test_costs
  script_reader_for_people_and_scripts 21.4
  script_scan_hints 12.8
  script_scanner_formats 9.6
  EndToEnd.FileOfOver100KBThroughAScanIsRestored 9.3
  EndToEnd.EveryCaptureIsReadUpright 7.3
  script_print_tools 8.9
  script_inspect_tool 8.9
  script_e2e_tmux 7.8
  script_killed_runs 6.5
  EndToEnd.EachScanEffectIsReadBack 3.7
  EccFastSearch.PairStageAgreesWithThePlainLoops 3.5
  Look.EachDamageAloneGivesItsCause 3.4
  Look.EdgeWidthFollowsTheBlur 2.6
  script_concurrent_runs 2.4
  NothingRead.EachPageThatReadsNothingSaysWhatItLooksLike 2.2
  RecoverCode.WholeMembersLostUpToTheLimit 1.7
  Converters.ImageMagickDefaultIsThreePlanesAndFindsNothing 1.2
  script_tmux_console 0.9
  EndToEnd.TheDefaultsPagesSurviveAMissingPage 0.9
  ScanSkew.TheSideEdgeMustCoverTheSkewAcrossTheBlockHeight 0.8
  EndToEnd.PagesInAnyOrderOverSeveralRuns 0.8
  Converters.ImageMagickTwoColourPageIsRead 0.8
  EndToEnd.FilesOfEverySizeInOneRun 0.7
  PcxWriters.ImageMagickStoresBlackAsASetBit 0.6
  EndToEnd.InvertedPagesAreReadWithTheOption 0.6
  script_run_end_to_end 0.5
  IncludeRules.TestsUsePublicHeadersAndTheirOwnModulesHeaders 0.5)

# The scripts' tests exist now and take their cost here; the suites' tests
# exist only once CTest has read the lists that discovery wrote, so theirs
# go into a file that CTest reads after those lists.
set(costs_file ${CMAKE_BINARY_DIR}/test_costs.cmake)
file(WRITE ${costs_file} "")
while(zorbel_test_costs)
  list(POP_FRONT zorbel_test_costs name cost)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES COST ${cost})
  else()
    file(APPEND ${costs_file} "set_tests_properties([=[${name}]=] PROPERTIES COST ${cost})\n")
  endif()
endwhile()
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${costs_file})
