// For the tests of saving from the windows: the dialogs the program opens,
// answered as a user answers them, from a timer that runs inside their own
// event loops; and standard error read back through a pipe.
#ifndef DIALOG_ANSWERS_H
#define DIALOG_ANSWERS_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The first widget below `group`, depth first, for which `match` holds.
inline Fl_Widget* findWidget(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match) {
  for (int i = 0; i < group->children(); i++) {
    Fl_Widget* w = group->child(i);
    if (match(w)) return w;
    if (Fl_Group* inner = w->as_group())
      if (Fl_Widget* found = findWidget(inner, match)) return found;
  }
  return nullptr;
}

// Answers file choosers in the toolkit's own form (the tests turn
// Fl::OPTION_FNFC_USES_GTK off before the first one opens) and message boxes.
// Choosers are answered in the order the steps were given; every message box
// is read and closed, expected or not, so that no test waits on one.
class DialogAnswers {
public:
  DialogAnswers() { Fl::add_timeout(kPeriod, tick, this); }
  ~DialogAnswers() { Fl::remove_timeout(tick, this); }
  DialogAnswers(const DialogAnswers&) = delete;
  DialogAnswers& operator=(const DialogAnswers&) = delete;

  // The next chooser titled `title` gets `path` typed in and OK pressed, or
  // (empty path) Cancel pressed.
  void answer(const std::string& title, const std::string& path) {
    steps_.push_back({title, path});
  }

  std::vector<std::string> choosers;  // titles of the choosers answered
  std::vector<std::string> presets;   // and the names they opened with
  std::vector<std::string> messages;  // texts of the message boxes closed
  std::vector<std::string> titles;    // and their titles

private:
  static constexpr double kPeriod = 0.02;
  struct Step {
    std::string title, path;
  };

  static void tick(void* self) {
    static_cast<DialogAnswers*>(self)->answerOpenDialogs();
    Fl::repeat_timeout(kPeriod, tick, self);
  }

  void answerOpenDialogs() {
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
      if (!w->shown()) continue;
      auto* input = static_cast<Fl_File_Input*>(
          findWidget(w, [](Fl_Widget* c) { return dynamic_cast<Fl_File_Input*>(c) != nullptr; }));
      if (input != nullptr) {
        answerChooser(w, input);
        return;
      }
      if (w == Fl::modal()) {
        closeMessage(w);
        return;
      }
    }
  }

  void answerChooser(Fl_Window* w, Fl_File_Input* input) {
    if (steps_.empty() || w->label() == nullptr || steps_.front().title != w->label()) return;
    const Step step = steps_.front();
    steps_.pop_front();
    choosers.push_back(step.title);
    presets.push_back(input->value() != nullptr ? input->value() : "");
    const char* button = step.path.empty() ? fl_cancel : fl_ok;
    Fl_Widget* press = findWidget(w, [button](Fl_Widget* c) {
      return c->label() != nullptr && std::strcmp(c->label(), button) == 0;
    });
    input->value(step.path.c_str());
    if (press != nullptr) press->do_callback();
  }

  // A message box's text is the label of its one box with more to say than
  // its icon.
  void closeMessage(Fl_Window* w) {
    Fl_Widget* text = findWidget(w, [](Fl_Widget* c) {
      return dynamic_cast<Fl_Box*>(c) != nullptr && c->label() != nullptr &&
             std::strlen(c->label()) > 1;
    });
    messages.push_back(text != nullptr ? text->label() : "");
    titles.push_back(w->label() != nullptr ? w->label() : "");
    w->hide();
  }

  std::deque<Step> steps_;
};

// Standard error goes into a pipe while this lives; text() ends that and
// hands back what was written (a pipe holds 64 KiB, plenty for a few lines).
class StderrPipe {
public:
  StderrPipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) return;
    fflush(stderr);
    saved_ = dup(2);
    dup2(ends[1], 2);
    close(ends[1]);
    read_end_ = ends[0];
  }
  ~StderrPipe() { text(); }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;

  std::string text() {
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
      char buffer[4096];
      for (ssize_t n; (n = read(read_end_, buffer, sizeof buffer)) > 0;) text_.append(buffer, n);
      close(read_end_);
    }
    return text_;
  }

private:
  int saved_ = -1, read_end_ = -1;
  std::string text_;
};

#endif
