/* A tiny shared library of our own for the run-time loading test: any
   library would do, and one whose answer we know shows the symbol was found. */
int StandInAnswer(void) { return 42; }
