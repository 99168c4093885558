/*
 * Builds the help text from two blocks of prose, the running updater's version and the shared
 * option table, so an entry added to the table appears in the help without a change here. The
 * pieces are joined with plain line feeds and converted to CRLF in one last pass. A compile-time
 * check over the table protects the column arithmetic that the option lines do at run time.
 * Callers get a view of a single string, built on the first request and then reused.
 */
#include "frontends/help_text.hpp"

#include <string>

#include "frontends/diagnostic_options.hpp"
#include "support/updater_version.hpp"

namespace vantorix::frontends {
namespace {

// Width of the column that holds an option and its value word.
constexpr std::size_t option_column = 26;

// An option as the help text shows it, with its value word.
constexpr std::string option_usage(const DiagnosticOption& option) {
  std::string usage(option.spelling);
  // A flag has an empty value word and gets no trailing space; "--manifest-url" becomes
  // "--manifest-url URL", 18 characters.
  if (const std::string_view word = value_word(option); !word.empty()) {
    usage += ' ';
    usage += word;
  }
  return usage;
}

// Runs at compile time over the whole table. Each usage string is a temporary freed within the
// evaluation, as constant evaluation requires of allocated memory.
constexpr bool every_usage_fits_its_column() {
  for (const DiagnosticOption& option : diagnostic_options) {
    // Equality is refused too, because a usage of 26 characters would leave no space before its
    // help line. The longest entry, "--allow-unsigned-manifest", has 25 and keeps exactly one.
    if (option_usage(option).size() >= option_column) return false;
  }
  return true;
}
static_assert(every_usage_fits_its_column(), "an option would run into its help line");

// The prose is written with plain line feeds; every one becomes CRLF when the text is built.
// The introduction drops the line feed that follows its opening delimiter.
constexpr std::string_view introduction_opening = "Release planning notes for Vantorix updater ";
// Follows the running updater's version.
constexpr std::string_view introduction = std::string_view(R"help(
: every game package on the
website carries this updater as its first-run bootstrap, so build each package
with the current updater inside. Upload the packages first, then replace
latest.json and latest.json.sig under /downloads/ on the release host together,
so that a manifest never names a package that is not there yet. Give every
release a higher sequence than the one before; from sequence 6 on a manifest
must also name the updater version it expects and carry the matching updater
packages. Rehearse each release against a staging manifest with the diagnostic
options below before players see it.

Vantorix Updater is the small standalone graphical launcher of the Vantorix
website edition. It installs the game, keeps it current and starts it.

Started without arguments it opens a small status window, downloads the release
manifest, verifies its detached Ed25519 signature with the public key built
into this program and reports whether the installed game is current. It then
offers to install the update or to play; nothing is installed or started until
the player chooses. When a newer updater is required it offers to update the
updater first, and when the release host cannot be reached, a game that still
matches its install receipt can be played as it is.

An update selects the native package for this operating system (windows-x64),
downloads it and verifies its size and SHA-256 against the signed manifest. The
package is extracted into a staging directory beside the game directory, where
entries that would escape it are refused and no link is ever created; the
staged tree is checked there, then swapped into place. The previous tree is
kept as a rollback copy until the new one is active, so a failed update leaves
the old game as it was.

A manifest may carry a release sequence. Once a sequenced release is installed,
older metadata and metadata without a sequence are refused even when correctly
signed, so a replayed manifest cannot roll players back to an old release. A
sequence may not be reused for a different release or different package bytes.

On first start the updater installs itself as a stable per-user copy,
%LOCALAPPDATA%\VantorixUpdater\VantorixUpdater.exe, and runs from there. When a
signed manifest asks for a newer updater, the new executable is downloaded,
hashed against the manifest and staged; the staged copy checks the platform
signature of the executables, replaces the stable copy with a rollback copy of
the old one and restarts it. On Windows that check is the Authenticode trust
decision of the executables. A failed self-update leaves the old updater.

A game artifact may describe an Electron tree with a payload descriptor: the
executable to start, as a forward-slash path inside the package's top-level
directory, and the tree digest of the extracted files. For example:

  {
    "platform": "windows-x64",
    "filename": "vantorix-1.4.0-windows-x64.zip",
    "url": "vantorix-1.4.0-windows-x64.zip",
    "size": 187654321,
    "sha256": "<64 lower-case hex digits of the package>",
    "payload": {
      "kind": "electron-tree",
      "executable": "bin/Vantorix.exe",
      "tree_sha256": "<64 lower-case hex digits of the tree digest>"
    }
  }

Packages without a payload use the native layout with vantorix.exe at the top.

The game has a launch gate: started on its own it runs the stable updater
first, so players always pass through the update check. The updater starts the
game with --launched-by-updater, which lets it through the gate; do not put
that argument into shortcuts.

After each installation the updater writes a schema-3 install receipt to its
state directory, outside the game directory, recording the release, its
sequence, the package SHA-256 and the digest of the installed tree. Before
every launch the whole installed tree is hashed again and compared with the
receipt, so a damaged or modified game is offered for reinstallation instead of
being started.

Usage: VantorixUpdater.exe [OPTIONS]

)help").substr(1);

// Unlike the introduction, this keeps the line feed after its opening delimiter. The last option
// line already ends in one, so the two together make the blank line between the table and the
// notes.
constexpr std::string_view closing_notes = R"help(
Without --signature-url the signature is fetched from the manifest URL plus
".sig"; --signature-url needs --manifest-url. Both must name the release host
over HTTPS. --allow-unsigned-manifest skips the signature, admits http and any
host, and disables the updater self-update: use it for local tests only.
--check-only prints the release, the package SHA-256, the install path and both
verdicts and exits 0 whatever they are. Other runs stop when the manifest
requires a newer updater: start the updater without options once first. The
game installs by default to %LOCALAPPDATA%\Vantorix, and the receipt lives in
%LOCALAPPDATA%\VantorixUpdater.

Supplying any diagnostic option keeps the updater headless: it prints its
progress on standard output, reports a failure on standard error and exits with
status 0 on success or 1 on failure, so release tests can run unattended.
Production manifests are signed with a key held outside the source tree; only
its public half is built into the updater. --allow-downgrade does not relax
signature, host, package-hash or tree-hash verification. Production requests do
not follow redirects and cap response bodies while streaming.
)help";

// The usage must be shorter than the column. The static assertion proves that for the table's
// entries; the help and version lines are outside it and need checking by hand when their
// spellings change.
void append_option_line(std::string& text, std::string_view usage, std::string_view help_line) {
  text += usage;
  // Pads to the column: "--signature-url URL" has 19 characters and gets 7 spaces. The subtraction
  // is unsigned, so a longer usage would wrap to an enormous count instead of giving none.
  text.append(option_column - usage.size(), ' ');
  text += help_line;
  text += '\n';
}

// Order matters: the version completes the sentence begun by the opening, the introduction ends
// with the usage line and a blank line, and the option lines must follow directly.
std::string build_help_text() {
  std::string text(introduction_opening);
  text += updater_version;
  text += introduction;
  // Help and version are not in the option table, because the parser answers them before looking
  // there, so their lines are added separately. The joined spellings take 10 characters of the
  // column.
  append_option_line(text, std::string(short_help_spelling) + ", " + std::string(long_help_spelling),
                     "show this help and exit");
  append_option_line(text, version_spelling, "show the version and the ids of the trusted keys");
  for (const DiagnosticOption& option : diagnostic_options) {
    append_option_line(text, option_usage(option), option.help_line);
  }
  text += closing_notes;

  // Converting the finished text in one pass covers the prose and the option lines alike, so no
  // piece may bring its own carriage return: one before a line feed would come out doubled.
  std::string crlf;
  // Allows one added carriage return per 32 characters. This is only an estimate; with shorter
  // lines the string grows as usual.
  crlf.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Added after the conversion, so it stays a bare line feed and the text ends in CR LF LF.
  crlf += '\n';
  return crlf;
}

}  // namespace

std::string_view help_text() {
  // The static string outlives the call, which the returned view depends on; a plain local would
  // leave it dangling. Its initialisation runs once, even if several threads ask first together.
  static const std::string text = build_help_text();
  return text;
}

}  // namespace vantorix::frontends
