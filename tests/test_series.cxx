// Series from one batch run: each file byte for byte the file of the single
// run that stops at its step, the collection read back by VTK's XML parser,
// the particles read back by VTK and from the table, the names with their
// padded step, and the progress bar.
#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLUtilities.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/seriesRun.h"
#include "app/batchRun.h"
#include "app/commandLine.h"
#include "fountain/fountainModel.h"
#include "test_scratch.h"
#include "test_support.h"

namespace {

// Settings shared by the batch runs of this file. The Fountain struct further down writes the same
// numbers straight into the model, so a change here has to be made there too, or the particle
// comparison fails.
const std::vector<std::string> kFountain = {"--vector", "0.5,-0.3,0.2",   "--variation",
                                            "1.5",      "--acceleration", "1,-2,0.5"};

// The batch run of the fountain with `extra`, in this process; its status.
int batch(const std::vector<std::string>& extra) {
  std::vector<std::string> words = kFountain;
  words.push_back("--batch");
  words.insert(words.end(), extra.begin(), extra.end());
  // Declared before the parse and alive until the function returns, so the words the options may
  // point into still exist while runBatch works.
  Args args(words);
  std::ostringstream out, err;
  const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
  // A googletest ASSERT can't be used in a function that returns int. The failure is recorded
  // here, and the -1 then trips the ASSERT_EQ(..., 0) around each call.
  EXPECT_FALSE(command.exitStatus) << err.str();
  if (command.exitStatus) return -1;
  CaptureStdout quiet;
  return runBatch(command.options);
}

struct SeriesCase {
  const char* name;
  std::vector<std::string> options;
  const char* surface;    // pattern, or empty
  const char* particles;  // pattern, or empty
  // `steps` need not be a multiple of `every`: with 25 and 8 the files are those of steps 8, 16
  // and 24, and step 25 gets none.
  long steps, every;
};

// Every file of the series against the single run that stops at its step.
TEST(Series, EachFileIsTheSingleRunsFileByteForByte) {
  const SeriesCase cases[] = {
      {"fitted vtp with particles as csv", {"--box", "fit"}, "f_{}.vtp", "p_{}.csv", 12, 4},
      {"closed stl, finer, particles as vtp",
       {"--closed", "--grid", "48", "--isovalue", "0.7"},
       "s{}.stl",
       "q{}.vtp",
       25,
       8},
      {"particles alone", {}, "", "{}-p.vtp", 9, 3},
      {"a fountain of its own size", {"--rate", "30", "--life", "12"}, "r{}.vtp", "", 8, 4},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> words = c.options;
    // The directory is put in front only when there is a pattern. Otherwise the name would be the
    // bare directory, and the empty() checks below would take it for a file to export.
    const std::string surface = *c.surface ? dir / c.surface : "",
                      particles = *c.particles ? dir / c.particles : "";
    if (!surface.empty()) words.insert(words.end(), {"--export", surface});
    if (!particles.empty()) words.insert(words.end(), {"--export-particles", particles});
    words.insert(words.end(),
                 {"--steps", std::to_string(c.steps), "--every", std::to_string(c.every)});
    ASSERT_EQ(batch(words), 0);

    // The width comes from the last step that gets a file, not from `steps`: 25 / 8 * 8 is 24 in
    // integer arithmetic, so two digits, and step 8 is looked up as "s08.stl".
    const int width = static_cast<int>(std::to_string(c.steps / c.every * c.every).size());
    int compared = 0;
    for (long step = c.every; step <= c.steps; step += c.every) {
      std::vector<std::string> single = c.options;
      const std::string oneSurface = dir / "single.stl", oneParticles = dir / "single.csv";
      std::string surfaceOut, particlesOut;
      if (!surface.empty()) {
        // Keeps the pattern's extension, so "s{}.stl" gives "single.stl" and both runs write the
        // same format. The name is the same for each step, so every single run overwrites the one
        // before it.
        surfaceOut = dir / ("single" + surface.substr(surface.rfind('.')));
        single.insert(single.end(), {"--export", surfaceOut});
      }
      if (!particles.empty()) {
        particlesOut = dir / ("single" + particles.substr(particles.rfind('.')));
        single.insert(single.end(), {"--export-particles", particlesOut});
      }
      single.insert(single.end(), {"--steps", std::to_string(step)});
      ASSERT_EQ(batch(single), 0);
      if (!surface.empty()) {
        const std::string file = fileContents(stepFileName(surface, step, width));
        // fileContents gives an empty string for a file it cannot open, so without this check two
        // missing files would compare as equal.
        ASSERT_FALSE(file.empty()) << stepFileName(surface, step, width);
        // Compared inside EXPECT_TRUE so that a mismatch prints one line instead of two whole
        // files.
        EXPECT_TRUE(file == fileContents(surfaceOut)) << "surface of step " << step;
        compared++;
      }
      if (!particles.empty()) {
        const std::string file = fileContents(stepFileName(particles, step, width));
        ASSERT_FALSE(file.empty()) << stepFileName(particles, step, width);
        EXPECT_TRUE(file == fileContents(particlesOut)) << "particles of step " << step;
        compared++;
      }
    }
    // Shows that the loop really compared something: 25 steps by 8 with both kinds of file is 3 *
    // 2 = 6, and 9 by 3 with particles alone is 3 * 1 = 3.
    EXPECT_EQ(compared, (c.steps / c.every) * ((*c.surface ? 1 : 0) + (*c.particles ? 1 : 0)));
  }
}

// The collection beside a .vtp series lists every file with its step as its
// time, each named beside the collection and readable.
TEST(Series, CollectionListsEveryFileWithItsStep) {
  ScratchDir dir;
  ASSERT_EQ(batch({"--export", dir / "f_{}.vtp", "--steps", "30", "--every", "10"}), 0);
  // The whole listing is compared, so a stray extra file fails too. "f_.pvd" comes first because
  // '.' sorts before the digits.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"f_.pvd", "f_10.vtp", "f_20.vtp", "f_30.vtp"}));

  vtkSmartPointer<vtkXMLDataElement> root;
  // ReadElementFromFile hands its reference to the caller. TakeReference adopts it without adding
  // another, so the tree is freed with `root`; the elements fetched below belong to that tree.
  root.TakeReference(vtkXMLUtilities::ReadElementFromFile((dir / "f_.pvd").c_str()));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetAttribute("type"), "Collection");
  vtkXMLDataElement* collection = root->FindNestedElementWithName("Collection");
  ASSERT_NE(collection, nullptr);
  // Fatal on a mismatch, because the loop fetches elements 0 to 2 without checking them.
  ASSERT_EQ(collection->GetNumberOfNestedElements(), 3);
  for (int i = 0; i < 3; i++) {
    vtkXMLDataElement* set = collection->GetNestedElement(i);
    EXPECT_STREQ(set->GetName(), "DataSet");
    EXPECT_EQ(std::string(set->GetAttribute("timestep")), std::to_string(10 * (i + 1)));
    // The name is relative to the collection, without a directory, which is why `dir` is put in
    // front before reading.
    const std::string file = set->GetAttribute("file");
    EXPECT_EQ(file, "f_" + std::to_string(10 * (i + 1)) + ".vtp");
    vtkNew<vtkXMLPolyDataReader> reader;
    reader->SetFileName((dir / file).c_str());
    reader->Update();
    EXPECT_GT(reader->GetOutput()->GetNumberOfPoints(), 0) << file;
  }
}

// The particles of the fountain after `steps` steps, in this process.
struct Fountain {
  // Bypasses the command line: the settings go into the model before the first update, so every
  // step runs with them, as in a batch run of kFountain.
  explicit Fountain(long steps) : p(newFountain()) {
    p->initial_vector[0] = 0.5f;
    p->initial_vector[1] = -0.3f;
    p->initial_vector[2] = 0.2f;
    p->ivv = 1.5f;
    p->ax = 1;
    p->ay = -2;
    p->az = 0.5f;
    for (long i = 0; i < steps; i++) p->update();
  }
  // The pointers lead into the pool itself, so they are good only while this Fountain lives, and
  // another update would change what they show.
  std::vector<const Particle*> live() const {
    std::vector<const Particle*> found;
    for (int i = 0; i < p->num_part; i++)
      if (p->Plist[i]->dead == 0) found.push_back(p->Plist[i]);
    return found;
  }
  OwnedPool p;
};

// The particles, read back by VTK from the point set and by strtof from the
// table: every live particle in pool order, every value bit for bit.
TEST(ParticleFile, HoldsEveryLiveParticleBitForBit) {
  ScratchDir dir;
  ASSERT_EQ(batch({"--export-particles", dir / "p.vtp", "--steps", "37"}), 0);
  ASSERT_EQ(batch({"--export-particles", dir / "p.csv", "--steps", "37"}), 0);
  Fountain fountain(37);
  const std::vector<const Particle*> live = fountain.live();
  // Fatal, since the loop below uses this count to index the point set and the table.
  ASSERT_EQ(live.size(), 190u);

  vtkNew<vtkXMLPolyDataReader> reader;
  reader->SetFileName((dir / "p.vtp").c_str());
  reader->Update();
  vtkPolyData* set = reader->GetOutput();
  ASSERT_EQ(set->GetNumberOfPoints(), 190);
  EXPECT_EQ(set->GetNumberOfVerts(), 190);
  vtkDataArray* velocity = set->GetPointData()->GetArray("velocity");
  vtkDataArray* strength = set->GetPointData()->GetArray("strength");
  vtkDataArray* life = set->GetPointData()->GetArray("remaining_life");
  ASSERT_TRUE(velocity != nullptr && strength != nullptr && life != nullptr);

  std::istringstream table(fileContents(dir / "p.csv"));
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line, "x,y,z,velocity_x,velocity_y,velocity_z,strength,remaining_life");
  for (size_t i = 0; i < live.size(); i++) {
    const Particle& q = *live[i];
    double at[3];
    set->GetPoint(static_cast<vtkIdType>(i), at);
    ASSERT_TRUE(std::getline(table, line));
    std::vector<float> row;
    const char* from = line.c_str();
    // strtof leaves `end` at the comma, which is stepped over, or at the end of the line. On a
    // line that is too short it converts nothing and gives 0, so `row` still has 8 entries and the
    // indexes below stay in range.
    for (int k = 0; k < 8; k++) {
      char* end = nullptr;
      row.push_back(strtof(from, &end));
      from = *end == ',' ? end + 1 : end;
    }
    for (int k = 0; k < 3; k++) {
      // Widening a float to double and narrowing it back is exact, so plain equality is right here
      // and no tolerance is needed.
      EXPECT_EQ(static_cast<float>(at[k]), q.pos[k]) << i;
      EXPECT_EQ(static_cast<float>(velocity->GetComponent(static_cast<vtkIdType>(i), k)), q.vel[k]);
      EXPECT_EQ(row[k], q.pos[k]) << line;
      EXPECT_EQ(row[3 + k], q.vel[k]) << line;
    }
    EXPECT_EQ(static_cast<float>(strength->GetComponent(static_cast<vtkIdType>(i), 0)), q.strength);
    EXPECT_EQ(life->GetComponent(static_cast<vtkIdType>(i), 0), q.ttd);
    EXPECT_EQ(row[6], q.strength);
    EXPECT_EQ(static_cast<int>(row[7]), q.ttd);
  }
  // With the getline asserted for each particle above, this makes the table exactly one header and
  // one row per live particle.
  EXPECT_FALSE(std::getline(table, line));
}

// The cases include a step already at full width, a mark that is the whole stem, leaving just
// ".pvd", and a directory with a dot, which must not be taken for the extension.
TEST(SeriesNames, StepPaddedToTheLastStepsWidthAndTheCollectionWithoutTheMark) {
  const struct {
    const char* pattern;
    long step;
    int width;
    const char* name;
    const char* collection;
  } cases[] = {
      {"run/f_{}.vtp", 4, 3, "run/f_004.vtp", "run/f_.pvd"},
      {"run/f_{}.vtp", 120, 3, "run/f_120.vtp", "run/f_.pvd"},
      {"{}.stl", 7, 1, "7.stl", ".pvd"},
      {"a.b/s{}-x.ply", 12, 5, "a.b/s00012-x.ply", "a.b/s-x.pvd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stepFileName(c.pattern, c.step, c.width), c.name);
    EXPECT_EQ(collectionName(c.pattern), c.collection);
  }
  Options o;
  o.steps = 10;
  o.every = 3;
  // Step 10 is not a multiple of 3 and gets no file; with `every` at 0 the only step is the last
  // one.
  EXPECT_EQ(seriesSteps(o), (std::vector<long>{3, 6, 9}));
  o.every = 0;
  EXPECT_EQ(seriesSteps(o), (std::vector<long>{10}));
}

// The bar on standard error: forced by --progress, silenced by --quiet, and
// off when standard error is not a terminal.
TEST(Series, ProgressBarWhenForcedAndNotWhenQuiet) {
  const struct {
    std::vector<std::string> options;
    bool bar;
  } cases[] = {{{}, false}, {{"--progress"}, true}, {{"--progress", "--quiet"}, false}};
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<std::string> words = kFountain;
    words.insert(words.end(),
                 {"--batch", "--export", dir / "f{}.stl", "--steps", "6", "--every", "3"});
    words.insert(words.end(), c.options.begin(), c.options.end());
    Args args(words);
    std::ostringstream out, err;
    const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
    ASSERT_FALSE(command.exitStatus) << err.str();
    // Lives outside the block, so the text outlasts the captures and the checks below run once
    // both streams are back to normal.
    std::string errors;
    {
      CaptureStdout quiet;
      CaptureStderr bar;
      ASSERT_EQ(runBatch(command.options), 0);
      errors = bar.text();
    }
    if (c.bar) {
      // Step 3 of 6 fills half of the 30 cells. The carriage return puts each drawing over the one
      // before.
      EXPECT_NE(errors.find("\r[###############...............] step 3 of 6, 1 of 2 files"),
                std::string::npos)
          << errors;
      const std::string last = "\r[" + std::string(30, '#') + "] step 6 of 6, 2 of 2 files\n";
      // Guards the subtraction below: sizes are unsigned, so a shorter text would wrap round and
      // make substr throw.
      ASSERT_GE(errors.size(), last.size());
      EXPECT_EQ(errors.substr(errors.size() - last.size()), last);
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

}  // namespace
