// Saving from the windows: Ctrl+S and Ctrl+P in "Animate", through the file
// chooser to a file in a scratch directory, or to a message box and a line
// on standard error when there is nothing to save or the write fails.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <sys/stat.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>

#include <string>
#include <vector>

#include "dialog_answers.h"

#include <filesystem>
#include "files/pictureFile.h"
#include "view/saveDialogs.h"
#include "files/surfaceFile.h"
#include "test_gui_fixture.h"
#include "test_scratch.h"
#include "test_support.h"
#include "video_decode.h"
#include "view/viewRecording.h"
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

  const std::string steps = std::to_string(view->steps_taken);
  const std::string errors = press(r.key);

  EXPECT_EQ(answers.choosers.size(), r.chooser ? 1u : 0u);
  // The chooser opens in the working directory, a name with the step in it
  // typed in; a file written is confirmed in the view.
  if (r.chooser) {
    ASSERT_EQ(answers.presets.size(), 1u);
    const std::string suggested =
        (r.key == 's' ? "surface_" : "view_") + steps + (r.key == 's' ? ".vtp" : ".png");
    EXPECT_EQ(answers.presets[0], std::filesystem::current_path() / suggested);
  }
  EXPECT_EQ(view->notice(), r.written ? "saved '" + std::string(r.file) + "'" : "");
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
      view->showNotice("");  // the picture was taken before "saved"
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
                         [](const ::testing::TestParamInfo<SaveRow>& row) {
                           return row.param.name;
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

namespace {

struct RecordRow {
  const char* name;
  const char* file;     // typed into the chooser
  const char* blocked;  // a directory in the way of this picture, or null
  long frames;          // frames written at least
  const char* message;  // what the message box starts with, "%s" the path; null: none
};

void PrintTo(const RecordRow& r, std::ostream* os) { *os << r.name; }

class RecordRows : public SaveKeysTest, public ::testing::WithParamInterface<RecordRow> {};

// Ctrl+R records the frames drawn (a video by the clock) until it is pressed again, without the
// overlays or its own red dot, which the view shows meanwhile; a failed write
// stops it with a message, and what it wrote stays whole.
TEST_P(RecordRows, RecordsTheFramesUntilPressedAgain) {
  const RecordRow& r = GetParam();
  GL_Window* view = g->gl_window;
  view->show_help = true;
  const std::string path = dir / r.file;
  if (r.blocked != nullptr) {
    ASSERT_EQ(mkdir((dir / r.blocked).c_str(), 0755), 0);
  }
  DialogAnswers answers;
  answers.answer(kRecordTitle, path);
  const std::string steps = std::to_string(view->steps_taken);
  EXPECT_EQ(press('r'), "");
  ASSERT_TRUE(view->recording());
  ASSERT_EQ(answers.presets.size(), 1u);
  EXPECT_EQ(answers.presets[0], std::filesystem::current_path() / ("recording_" + steps + ".mp4"));

  int w = 0, h = 0;
  std::vector<unsigned char> shown;
  {
    CaptureStdout quiet;
    // The frame the key asked for, drawn on its own rather than merged with
    // the first of the loop's.
    ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
    for (int i = 0; i < 4 && view->recording(); i++) {
      view->redraw();
      ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
      std::vector<unsigned char> picture = view->snapshot(w, h);
      if (view->recording()) shown = picture;  // drawn with the dot
    }
    pumpUntil([&] { return !answers.messages.empty(); }, 0.3);
  }
  long written = r.frames;
  if (view->recording()) {
    written = view->recordingInProgress()->frames();
    EXPECT_GE(written, r.frames);
    EXPECT_EQ(press('r'), "");
    // A video's last frame lasts until the key stopped it.
    if (!isPngFileName(path)) written = view->recordedFrames();
  }
  EXPECT_FALSE(view->recording());
  if (r.message == nullptr) {
    EXPECT_TRUE(answers.messages.empty());
    const std::string confirmed =
        isPngFileName(path)
            ? "saved 'rec_00001.png' to '" + ViewRecording::pictureName("rec.png", written) + "'"
            : "saved 'rec.mp4'";
    EXPECT_EQ(view->notice(), confirmed);
  } else {
    std::string message = r.message;
    message.replace(message.find("%s"), 2, dir.path());
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].rfind(message, 0), 0u) << answers.messages[0];
  }

  ASSERT_FALSE(shown.empty());
  const size_t dot = 3 * (static_cast<size_t>(18) * w + (w - 18));
  EXPECT_EQ(shown[dot] * 1000 + shown[dot + 1] + shown[dot + 2], 255000) << "the red dot";
  if (isPngFileName(path)) {
    for (long n = 1; n <= written; n++)
      EXPECT_TRUE(exists(ViewRecording::pictureName(path, n))) << n;
    if (r.blocked == nullptr) {
      EXPECT_FALSE(exists(ViewRecording::pictureName(path, written + 1)));
    }
    vtkNew<vtkPNGReader> reader;
    reader->SetFileName(ViewRecording::pictureName(path, written).c_str());
    reader->Update();
    EXPECT_EQ(reader->GetOutput()->GetDimensions()[0], w);
    const auto* corner =
        static_cast<unsigned char*>(reader->GetOutput()->GetScalarPointer(w - 18, h - 1 - 18, 0));
    EXPECT_NE(corner[0] * 1000 + corner[1] + corner[2], 255000) << "no dot in the recording";
    // The help overlay's panel (top left) is not in the recording either.
    const auto* help =
        static_cast<unsigned char*>(reader->GetOutput()->GetScalarPointer(20, h - 1 - 20, 0));
    EXPECT_EQ(help[0], kBackgroundRgb.r);
  } else {
    const DecodedVideo v = decode(path);
    EXPECT_EQ(v.frames, written);
    EXPECT_EQ(v.width, w & ~1);
    EXPECT_EQ(v.height, h & ~1);
  }
}

// Each stepping frame is recorded as a picture, and so is each snapshot
// taken for the check, after the frame the key itself asks for: 9 at least.
// A video keeps the clock instead (one frame each thirtieth of a second):
// these frames, drawn as fast as they can be, give it its first at least.
const RecordRow kRecordRows[] = {
    {"Video", "rec.mp4", nullptr, 1, nullptr},
    {"Pictures", "rec.png", nullptr, 9, nullptr},
    {"PictureWriteFails", "rec.png", "rec_00006.png", 5, "cannot write '%s/rec_00006.png': "},
};

INSTANTIATE_TEST_SUITE_P(Keys, RecordRows, ::testing::ValuesIn(kRecordRows),
                         [](const ::testing::TestParamInfo<RecordRow>& row) {
                           return row.param.name;
                         });

}  // namespace
