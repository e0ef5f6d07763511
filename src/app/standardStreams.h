// Standard input, output and error as a Unix command keeps them: never
// closed while the program runs, and a standard output that could not be
// written is reported at the end instead of being lost in silence.
#ifndef APP_STANDARDSTREAMS_H
#define APP_STANDARDSTREAMS_H

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that nothing opened later (the X connection) takes its number and
// receives what is meant for the console. Called first of all.
void openClosedStandardStreams();

// Points standard output at /dev/null: not a line of the program's console
// output is seen any more. Standard error stays as it is.
void silenceStandardOutput();

// A write to standard output has failed (a reader that went away, a full
// disk): from now on the console goes to /dev/null, and the reason is kept
// for standardOutputWritten().
void stopWritingIfStandardOutputFailed();

// Whether everything written to standard output reached it. When not, one
// line on standard error says so.
bool standardOutputWritten();

// For a run that may end with exit() from anywhere (the windows' "Quit"): at
// its exit, a standard output that could not be written is reported as
// standardOutputWritten() reports it, and the status becomes 1.
void checkStandardOutputAtExit();

#endif
