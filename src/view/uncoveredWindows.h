// Top-level windows painted again, whole, wherever another window uncovers
// them.
#ifndef VIEW_UNCOVEREDWINDOWS_H
#define VIEW_UNCOVEREDWINDOWS_H

class Fl_Window;

// The toolkit repaints an uncovered part of a double-buffered window by
// drawing only the widgets whose boxes meet it, so a label that reaches past
// its widget's box (the check button's "fly camera while animating") is
// wiped and not drawn again; and when nothing else changed it copies the
// part through whatever clip the last drawing in any window left (a button
// just pressed), leaving the rest as the covering window left it. A window
// given here is drawn whole instead whenever part of it is uncovered.
void repaintWhenUncovered(Fl_Window* window);
void stopRepainting(Fl_Window* window);
// Every window given above drawn whole: a chooser of another toolkit runs an
// event loop of its own, and the exposures the server sends while it closes
// never reach this program's.
void repaintWatched();

#endif
