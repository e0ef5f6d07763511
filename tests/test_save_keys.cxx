// Saving from the windows: Ctrl+S and Ctrl+P in "Animate", through the file
// chooser to a file in a scratch directory, or to a message box and a line
// on standard error when there is nothing to save or the write fails.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "dialog_answers.h"
#include "files/pictureFile.h"
#include "view/saveDialogs.h"
#include "files/surfaceFile.h"
#include "test_gui_fixture.h"
#include "test_scratch.h"
#include "test_support.h"
#include "view_probe.h"

namespace {

class SaveKeysTest : public WithGui<> {
protected:
  static void SetUpTestSuite() {
    WithGui::SetUpTestSuite();
    // The toolkit's own chooser, which the test can answer from inside.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  }
  void SetUp() override {
    WithGui::SetUp();
    CaptureStdout quiet;
    g->show();
    ASSERT_TRUE(pumpUntil([&] { return g->gl_window->valid() && g->gl_window->damage() == 0; }));
  }

  // Ctrl+`letter` in "Animate", with the dialogs answered; what reached
  // standard error.
  std::string press(char letter) {
    CaptureStdout frames;
    StderrPipe errors;
    const char text[2] = {static_cast<char>(letter - 'a' + 1), '\0'};
    EXPECT_EQ(input::key(g->form, letter, text, FL_CTRL), 1);
    return errors.text();
  }

  ScratchDir dir;
};

struct SaveRow {
  const char* name;
  bool surface;      // "Update" pressed first
  char key;          // 's' or 'p'
  bool chooser;      // a chooser opens
  const char* file;  // typed into it, in the scratch directory; null: Cancel
  bool written;
  const char* message;  // what the message box says, "%s" the path; null: none
};

void PrintTo(const SaveRow& r, std::ostream* os) { *os << r.name; }

class SaveKeysRows : public SaveKeysTest, public ::testing::WithParamInterface<SaveRow> {};

// Each row: the dialogs that open, the message (titled with the program's
// name) and its standard-error line, the files in the directory afterwards,
// and what was written: the bytes the file units write for the same surface
// or the same picture. The view goes on drawing afterwards.
TEST_P(SaveKeysRows, SavesOrSaysWhyNot) {
  const SaveRow& r = GetParam();
  GL_Window* view = g->gl_window;
  if (r.surface) {
    CaptureStdout quiet;
    g->button_load->do_callback();
    ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
  }
  const std::string path = r.file != nullptr ? dir / r.file : "";
  const char* title = r.key == 's' ? kSaveSurfaceTitle : kSavePictureTitle;
  DialogAnswers answers;
  if (r.chooser) answers.answer(title, path);

  const std::string errors = press(r.key);

  EXPECT_EQ(answers.choosers.size(), r.chooser ? 1u : 0u);
  if (r.message == nullptr) {
    EXPECT_TRUE(answers.messages.empty()) << answers.messages.front();
    EXPECT_EQ(errors, "");
  } else {
    std::string message = r.message;
    const size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, path);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].rfind(message, 0), 0u) << answers.messages[0];
    EXPECT_EQ(answers.titles[0], "isofountain");
    EXPECT_EQ(errors, "isofountain: " + answers.messages[0] + "\n");
  }

  const std::vector<std::string> names = dir.names();
  ASSERT_EQ(names.size(), r.written ? 1u : 0u);
  if (r.written) {
    const std::string file = r.file;
    const std::string expected = dir / ("expected" + file.substr(file.rfind('.')));
    if (r.key == 's') {
      ASSERT_EQ(writeSurfaceFile(view->skin_polydata, expected), "");
    } else {
      int w = 0, h = 0;
      CaptureStdout quiet;
      const std::vector<unsigned char> rgb = view->snapshot(w, h);
      ASSERT_EQ(writePngFile(rgb, w, h, expected), "");
    }
    EXPECT_EQ(fileContents(path), fileContents(expected));
  }

  CaptureStdout quiet;
  view->redraw();
  EXPECT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
}

const SaveRow kSaveRows[] = {
    {"SurfaceBeforeUpdate", false, 's', false, nullptr, false,
     "no surface to save yet: press \"Update\" first"},
    {"SurfaceAsPly", true, 's', true, "blob.ply", true, nullptr},
    {"SurfaceAsVtp", true, 's', true, "blob.vtp", true, nullptr},
    {"SurfaceUnderAnUnknownExtension", true, 's', true, "blob.txt", false,
     "cannot write '%s': not a surface file name (.vtp .vtk .stl .ply .obj)"},
    {"SurfaceIntoAMissingDirectory", true, 's', true, "missing/blob.stl", false,
     "cannot write '%s': "},
    {"SurfaceCancelled", true, 's', true, nullptr, false, nullptr},
    {"Picture", true, 'p', true, "view.png", true, nullptr},
    {"PictureWithoutASurface", false, 'p', true, "empty.PNG", true, nullptr},
    {"PictureNotNamedPng", false, 'p', true, "view.jpg", false,
     "cannot write '%s': the name must end in .png"},
    {"PictureIntoAMissingDirectory", false, 'p', true, "missing/view.png", false,
     "cannot write '%s': "},
    {"PictureCancelled", false, 'p', true, nullptr, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Keys, SaveKeysRows, ::testing::ValuesIn(kSaveRows),
                         [](const ::testing::TestParamInfo<SaveRow>& info) {
                           return info.param.name;
                         });

}  // namespace

namespace {

// An isovalue no sample reaches gives an empty surface: Ctrl+S says so in a
// message box and on standard error, opens no chooser and writes nothing.
TEST_F(SaveKeysTest, AnEmptySurfaceIsNotSaved) {
  GL_Window* view = g->gl_window;
  view->isoval = 1e30f;
  {
    CaptureStdout quiet;
    g->button_load->do_callback();
    ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
  }
  ASSERT_NE(view->skin_polydata, nullptr);
  ASSERT_EQ(view->skin_polydata->GetNumberOfPoints(), 0);
  DialogAnswers answers;
  answers.answer(kSaveSurfaceTitle, dir / "empty.vtp");
  const std::string errors = press('s');
  EXPECT_TRUE(answers.choosers.empty());
  const std::string message =
      "the surface is empty (no sample reaches the isovalue): nothing to save";
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0], message);
  EXPECT_EQ(errors, "isofountain: " + message + "\n");
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
