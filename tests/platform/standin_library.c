/* A tiny shared library for the run-time loading test. */
int StandInAnswer(void) { return 42; }
