// test-labels: threads
// What each agent writes in the course of a task, the way it writes it today,
// and how many finished tasks the real detector thread hears in it: the end
// of a turn rings, its start and its middle never do.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/windsurf.h"
#include "support/agent_runs.h"
#include "support/files.h"
#include "support/readme_hooks.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::write_file;

enum class Agent { Claude, Codex, Cursor, Windsurf, Antigravity };

// The returned word matches both the agent field of emitted events and the prefix of each detector
// thread's name.
const char* word_of(Agent agent) {
  switch (agent) {
    case Agent::Claude:
      return "claude";
    case Agent::Codex:
      return "codex";
    case Agent::Cursor:
      return "cursor";
    case Agent::Windsurf:
      return "windsurf";
    case Agent::Antigravity:
      return "antigravity";
  }
  // Reached only by a value outside the enum.
  return "";
}

// Where a row writes: the temporary home, and a folder outside it for an
// agent home moved elsewhere.
struct Places {
  fs::path home;
  // Kept outside the home, so a detector finds it only through an environment variable.
  fs::path elsewhere;
};
using Write = std::function<void(const Places&)>;

// What the agent writes, then how many events the detector reports for it.
struct Step {
  Write write;
  // Exactly this many events must arrive after the write, and no more.
  std::size_t events;
};

struct Outcome {
  // Also used as the test's name.
  const char* name;
  Agent agent;
  Write before_start;  // also sets the environment the agent is run with
  std::vector<Step> steps;
};

// Lets gtest name a failing row by its name.
void PrintTo(const Outcome& outcome, std::ostream* out) { *out << outcome.name; }

// Appends one hook's input the way the README's command for that hook does.
void run_readme_hook(std::string_view hook, const nlohmann::json& input) {
  // The command is read from README.md, so these rows exercise whatever hook the README tells
  // users to install.
  const std::string command = testing::readme_hook_command(hook);
  ASSERT_FALSE(command.empty()) << "README.md gives no " << hook << " hook";
  // The input is dumped with an indent of 2, so the hook command receives JSON spread over several
  // lines.
  ASSERT_TRUE(testing::run_hook(command, input.dump(2))) << command;
}

// Each record becomes one compact line, and all of them go to the file in a single append.
void append_lines(const fs::path& path, std::initializer_list<nlohmann::json> records) {
  std::string lines;
  for (const auto& record : records) {
    lines += record.dump() + "\n";
  }
  append_file(path, lines);
}

// Claude Code: a transcript turn as it writes one.
const fs::path kClaudeTranscript = ".claude/projects/-home-u-toast/0b1d7c2e-5a1f-4e0b-9c1d-2e3f4a5b6c7d.jsonl";

// Only type and content vary between records; the role repeats the type, and session, uuid and
// time are fixed.
nlohmann::json claude_record(const char* type, const nlohmann::json& content) {
  return {{"parentUuid", nullptr},
          {"isSidechain", false},
          {"userType", "external"},
          {"cwd", "/home/u/toast"},
          {"sessionId", "0b1d7c2e-5a1f-4e0b-9c1d-2e3f4a5b6c7d"},
          {"version", "2.0.14"},
          {"type", type},
          {"message", {{"role", type}, {"content", content}}},
          {"uuid", "5e6f"},
          {"timestamp", "2026-12-17T06:00:00.000Z"}};
}

// The prompt, the assistant text and the tool output contain phrases such as "task complete", yet
// the step expects 0 events: words inside a transcript must never ring.
void write_claude_turn(const Places& places) {
  const auto path = places.home / kClaudeTranscript;
  const nlohmann::json tool_output = "task complete\nagent finished\nsession stopped\n";
  append_lines(
      path,
      {
          claude_record("user", "Make the toast say \"Task complete\" when the build ends"),
          claude_record("assistant",
                        {{{"type", "text"}, {"text", "I'll mark the task complete once the tests pass."}}}),
          claude_record(
              "assistant",
              {{{"type", "tool_use"}, {"id", "toolu_01"}, {"name", "Bash"}, {"input", {{"command", "npm test"}}}}}),
          claude_record(
              "user",
              {{{"tool_use_id", "toolu_01"}, {"type", "tool_result"}, {"content", tool_output}, {"is_error", false}}}),
          claude_record("assistant", {{{"type", "text"}, {"text", "Done: the toast says Task complete."}}}),
      });
}

// The input Claude Code's Stop hook receives; it is fed through the README command rather than
// written to a file directly.
nlohmann::json claude_stop_input() {
  return {{"session_id", "0b1d7c2e-5a1f-4e0b-9c1d-2e3f4a5b6c7d"},
          {"transcript_path", "/home/u/.claude/projects/-home-u-toast/0b1d7c2e.jsonl"},
          {"cwd", "/home/u/toast"},
          {"permission_mode", "default"},
          {"hook_event_name", "Stop"},
          {"stop_hook_active", false}};
}

// The README's Stop hook, in Claude Code's settings as the user saves them.
void write_claude_settings(const fs::path& path) {
  // Settings that contain the README's Stop command; saving them is a step that must give 0
  // events.
  const nlohmann::json command = {{"type", "command"}, {"command", testing::readme_hook_command("Stop")}};
  const nlohmann::json stop = {{"hooks", nlohmann::json::array({command})}};
  const nlohmann::json settings = {{"permissions", {{"allow", nlohmann::json::array({"Bash(npm test)"})}}},
                                   {"hooks", {{"Stop", nlohmann::json::array({stop})}}}};
  // Written with a 2-space indent and a trailing newline.
  write_file(path, settings.dump(2) + "\n");
}

// Codex: a rollout turn, each record in its envelope.
nlohmann::json codex_record(const char* type, const nlohmann::json& payload) {
  return {{"timestamp", "2026-12-17T06:00:00.000Z"}, {"type", type}, {"payload", payload}};
}

// A whole turn from session_meta to token_count, with "task complete" in the prompt and the tool
// output. It has no task_complete event, so it must give 0 events.
void write_codex_turn(const fs::path& rollout) {
  const char* prompt = "make the assistant print task complete";
  append_lines(
      rollout,
      {
          codex_record("session_meta", {{"id", "0199a1b2"}, {"cwd", "/home/u/toast"}, {"originator", "codex_cli_rs"}}),
          codex_record("turn_context", {{"cwd", "/home/u/toast"}, {"approval_policy", "on-request"}}),
          codex_record("event_msg", {{"type", "task_started"}, {"model_context_window", 272000}}),
          codex_record(
              "response_item",
              {{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", prompt}}}}}),
          codex_record("event_msg", {{"type", "user_message"}, {"message", prompt}, {"kind", "plain"}}),
          codex_record("event_msg", {{"type", "agent_message"}, {"message", "The assistant will print it."}}),
          codex_record("response_item", {{"type", "function_call"},
                                         {"name", "shell"},
                                         {"arguments", R"({"command":["echo","task complete"]})"},
                                         {"call_id", "call_1"}}),
          codex_record("response_item", {{"type", "function_call_output"},
                                         {"call_id", "call_1"},
                                         {"output", R"({"output":"task complete\n","metadata":{"exit_code":0}})"}}),
          codex_record("event_msg",
                       {{"type", "token_count"}, {"info", {{"total_token_usage", {{"input_tokens", 9}}}}}}),
      });
}

void write_codex_task_complete(const fs::path& rollout) {
  // This single task_complete event_msg record is the line that must give exactly 1 event.
  append_lines(rollout, {codex_record("event_msg", {{"type", "task_complete"}, {"last_agent_message", "Done."}})});
}

// Relative to the Codex home, so rows join it onto either home/.codex or the folder elsewhere.
const fs::path kCodexRollout = "sessions/2026/12/17/rollout-2026-12-17T06-00-00-0199a1b2.jsonl";

// Cascade's hooks: each names itself, with the details in "tool_info".
nlohmann::json cascade_hook(const char* name, const nlohmann::json& tool_info) {
  return {{"agent_action_name", name},
          {"trajectory_id", "traj-1"},
          {"execution_id", "exec-1"},
          {"timestamp", "2026-12-17T06:00:00Z"},
          {"tool_info", tool_info}};
}

// Cursor's hooks: the common fields, then the hook's own.
nlohmann::json cursor_hook(const char* name, nlohmann::json own) {
  // update writes the common fields over the hook's own object, so on a clash the common value
  // wins.
  own.update({{"conversation_id", "c1"},
              {"generation_id", "g1"},
              {"model", "claude-4.5-sonnet"},
              {"hook_event_name", name},
              {"cursor_version", "2.0.77"},
              {"workspace_roots", nlohmann::json::array({"/home/u/toast"})}});
  return own;
}

// One edit that writes "Task complete" into a file, shared by the Windsurf and Cursor edit hooks.
const nlohmann::json kEdit = {{"old_string", "Done"}, {"new_string", "Task complete"}};

// Antigravity: a conversation's artifacts, each with its metadata file.
constexpr std::string_view kConversation = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

void write_artifact(const Places& places, const char* name, const char* type, const char* summary) {
  // Every artifact goes into the same conversation folder.
  const auto folder = places.home / ".gemini/antigravity/brain" / kConversation;
  // The summary is written both as the markdown heading and into the metadata file beside it.
  write_file(folder / name, std::string("# ") + summary + "\n");
  const nlohmann::json metadata = {
      {"artifactType", type}, {"summary", summary}, {"updatedAt", "2026-12-17T06:00:00Z"}, {"version", "1"}};
  // The metadata sits next to the artifact as "<name>.metadata.json".
  write_file(folder / (std::string(name) + ".metadata.json"), metadata.dump(2));
}

// A walkthrough that appears during the run gives 1 event; one already present before start gives
// 0.
void write_walkthrough(const Places& places) {
  write_artifact(places, "walkthrough.md", "ARTIFACT_TYPE_WALKTHROUGH", "Walkthrough of the toast's new text");
}

// Each row prepares the home before the detector starts, then runs its steps in order, checking
// the count after each.
const Outcome kOutcomes[] = {
    {"ClaudeCodeTranscriptTurnThenTheReadmesStopHook",
     Agent::Claude,
     [](const Places& places) { write_file(places.home / kClaudeTranscript, ""); },
     {
         {write_claude_turn, 0},
         {[](const Places&) { run_readme_hook("Stop", claude_stop_input()); }, 1},
     }},
    {"ClaudeCodeSettingsSavedWithTheStopHook",
     Agent::Claude,
     [](const Places& places) {
       // Both settings files exist before start, so the later saves change files the detector
       // already knows.
       write_file(places.home / ".claude/settings.json", "{}\n");
       write_file(places.home / "Projects/toast/.claude/settings.local.json", "{}\n");
     },
     {
         {[](const Places& places) { write_claude_settings(places.home / ".claude/settings.json"); }, 0},
         {[](const Places& places) {
            write_claude_settings(places.home / "Projects/toast/.claude/settings.local.json");
          },
          0},
     }},
    {"CodexHistoryPrompt",
     Agent::Codex,
     [](const Places& places) { write_file(places.home / ".codex/history.jsonl", ""); },
     {
         {[](const Places& places) {
            // A prompt in the history file, even one saying "task complete", gives no event.
            append_lines(
                places.home / ".codex/history.jsonl",
                {{{"session_id", "0199a1b2"}, {"ts", 1765951200}, {"text", "make the assistant say task complete"}}});
          },
          0},
     }},
    {"CodexRolloutTurn",
     Agent::Codex,
     [](const Places& places) { fs::create_directories(places.home / ".codex"); },
     {
         {[](const Places& places) { write_codex_turn(places.home / ".codex" / kCodexRollout); }, 0},
         {[](const Places& places) { write_codex_task_complete(places.home / ".codex" / kCodexRollout); }, 1},
     }},
    {"WindsurfCascadeHooks",
     Agent::Windsurf,
     [](const Places& places) { write_file(places.home / ".windsurf/hooks.log", ""); },
     {
         {[](const Places&) {
            // Every Cascade hook goes through the same README command. Prompt, edit and
            // run-command records must stay silent.
            run_readme_hook("post_cascade_response",
                            cascade_hook("pre_user_prompt", {{"user_prompt", "make the toast say task complete"}}));
            run_readme_hook("post_cascade_response",
                            cascade_hook("post_write_code", {{"file_path", "/home/u/toast/toast.ts"},
                                                             {"edits", nlohmann::json::array({kEdit})}}));
            run_readme_hook("post_cascade_response",
                            cascade_hook("post_run_command", {{"command_line", "npm test"}, {"cwd", "/home/u/toast"}}));
          },
          0},
         {[](const Places&) {
            // Only the record named post_cascade_response rings.
            run_readme_hook("post_cascade_response",
                            cascade_hook("post_cascade_response", {{"response", "The toast says Task complete."}}));
          },
          1},
     }},
    {"CursorHooks",
     Agent::Cursor,
     [](const Places& places) { write_file(places.home / ".cursor/hooks.log", ""); },
     {
         {[](const Places&) {
            // Cursor's hooks all pass through the README's "stop" command. A prompt that mentions
            // "generation complete" must not ring.
            run_readme_hook("stop",
                            cursor_hook("beforeSubmitPrompt",
                                        {{"prompt", "make the toast say task complete, not generation complete"},
                                         {"attachments", nlohmann::json::array()}}));
            run_readme_hook("stop", cursor_hook("afterFileEdit", {{"file_path", "/home/u/toast/toast.ts"},
                                                                  {"edits", nlohmann::json::array({kEdit})}}));
          },
          0},
         {[](const Places&) {
            // Only the record named stop rings.
            run_readme_hook("stop", cursor_hook("stop", {{"status", "completed"}, {"loop_count", 0}}));
          },
          1},
     }},
    {"AntigravityTaskThenANewWalkthrough",
     Agent::Antigravity,
     [](const Places& places) { fs::create_directories(places.home / ".gemini/antigravity/brain"); },
     {
         {[](const Places& places) {
            // Task and plan artifacts written during the run give 0 events.
            write_artifact(places, "task.md", "ARTIFACT_TYPE_TASK", "Checklist for the toast's new text");
            write_artifact(places, "implementation_plan.md", "ARTIFACT_TYPE_IMPLEMENTATION_PLAN",
                           "Plan to change the toast's text and its tests");
          },
          0},
         {write_walkthrough, 1},
     }},
    {"AntigravityWalkthroughThereAtStart",
     Agent::Antigravity,
     write_walkthrough,
     {
         {[](const Places&) {}, 0},
     }},
    {"CodexHomeElsewhere",
     Agent::Codex,
     [](const Places& places) {
       fs::create_directories(places.elsewhere);
       // The 1 overwrites any value already set. before_start runs before AgentRun is made, so the
       // detector starts with the variable in place.
       setenv("CODEX_HOME", places.elsewhere.c_str(), 1);
     },
     {
         {[](const Places& places) { write_codex_task_complete(places.elsewhere / kCodexRollout); }, 1},
     }},
    {"ClaudeConfigDirElsewhere",
     Agent::Claude,
     [](const Places& places) {
       fs::create_directories(places.elsewhere);
       // As with CODEX_HOME: set before the detector starts, and the Stop hook's line must be
       // found in the folder elsewhere.
       setenv("CLAUDE_CONFIG_DIR", places.elsewhere.c_str(), 1);
     },
     {
         {[](const Places&) { run_readme_hook("Stop", claude_stop_input()); }, 1},
     }},
};

// The agent's real worker on its own thread; its cycles run when the test asks.
class AgentRun {
 public:
  // agent_ and clock_ are declared before run_, so the clock exists when start hands it to the
  // worker.
  explicit AgentRun(Agent agent) : agent_(agent), run_(start(agent, clock_)) {}

  // One look at everything the agent wrote: for Antigravity a scan, whose
  // interval the test's clock passes at once.
  bool look() {
    if (agent_ == Agent::Antigravity) {
      // The 1500 ms advance carries the test clock past the scan interval, so this cycle rescans
      // at once.
      clock_.advance(1500ms);
    }
    // False when no cycle could be run, which the test treats as a failure.
    return run_.run_cycle();
  }
  testing::DetectorRun& run() { return run_; }

 private:
  // The thread name follows the engine's "<agent>-detector" pattern.
  static testing::DetectorRun start(Agent agent, const testing::ManualClock& clock) {
    const auto thread = std::string(word_of(agent)) + "-detector";
    switch (agent) {
      case Agent::Claude:
        // The Claude Code and Codex detectors take only the pause, with no clock.
        return testing::DetectorRun(thread, [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
          run_claude_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
        });
      case Agent::Codex:
        return testing::DetectorRun(thread, [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
          run_codex_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
        });
      case Agent::Cursor:
        // Cursor and Windsurf share one editor run, each with its own values and the test clock.
        return testing::start_editor_run(kCursorValues, clock);
      case Agent::Windsurf:
        return testing::start_editor_run(kWindsurfValues, clock);
      case Agent::Antigravity:
        // Antigravity breaks out, so it and any value outside the enum get the run built below.
        break;
    }
    return testing::DetectorRun(thread, [clock](StopFlag stop_flag, EventSink sink, CyclePause pause) {
      // Antigravity also gets the test clock, so the advance in look() decides when it scans.
      run_antigravity_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause), .clock = clock});
    });
  }

  Agent agent_;
  testing::ManualClock clock_;
  testing::DetectorRun run_;
};

class DetectorOutcomes : public ::testing::TestWithParam<Outcome> {};

TEST_P(DetectorOutcomes, OnlyTheEndOfATurnRings) {
  const Outcome& outcome = GetParam();
  const testing::TempHome home;
  const testing::TempDir elsewhere;
  // The "agent" folder under elsewhere does not exist until a row's before_start creates it.
  const Places places{home.path(), elsewhere.path() / "agent"};
  outcome.before_start(places);
  AgentRun agent(outcome.agent);
  for (std::size_t i = 0; i < outcome.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const Step& step = outcome.steps[i];
    step.write(places);
    // Every write is followed by exactly one cycle, so events land in the step that caused them.
    ASSERT_TRUE(agent.look());
    // The Claude Code watcher may report on its own thread: each event awaited.
    for (std::size_t n = 0; n < step.events; ++n) {
      const auto event = agent.run().next_event();
      ASSERT_TRUE(event.has_value()) << "event " << n + 1 << " of " << step.events;
      EXPECT_EQ(event->agent, word_of(outcome.agent));
    }
    // Nothing beyond the expected count has arrived.
    EXPECT_TRUE(agent.run().arrived().empty());
  }
  // One more look after the last step, then stop must return no events left: nothing arrives late.
  ASSERT_TRUE(agent.look());
  EXPECT_TRUE(agent.run().stop().empty());
  // Both variables are cleared whether or not the row set them, so later rows run with the default
  // homes.
  unsetenv("CODEX_HOME");
  unsetenv("CLAUDE_CONFIG_DIR");
}

// Each instance is named after its row.
INSTANTIATE_TEST_SUITE_P(Table, DetectorOutcomes, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::detection
