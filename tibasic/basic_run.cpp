/*
 * Turns a BASIC program into its listing, or a listing back into a program, entirely in memory.
 * The command line comes first: parse_options settles the options and refuses combinations that no
 * console could save. The conversion then looks at the input's content, not its name: bytes
 * recognised as a BASIC file are listed, and other bytes must pass as text before they are
 * tokenized. Both directions end in the same outcome of output bytes, warnings and a report, which
 * the caller writes and prints. A refusal travels back as the complete line to show the user.
 */
#include "tibasic/basic_run.hpp"

#include <algorithm>
#include <string_view>

#include "formats/names.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"

namespace tibasic {

// A macro and not a constant, because the help text below joins it to its own literals, which
// works only between string literals.
#define TIBASIC_USAGE "tibasic <input> <output> [-basic] [-long] [-merge] [-protect]\n"

const char* const usage_text = TIBASIC_USAGE;
const char* const help_text =
    TIBASIC_USAGE
    "Lists a TI BASIC or Extended BASIC program as text, or makes a program of such text.\n"
    "\n"
    "A program in (a PROGRAM file, an INT/VAR 254 long program or a DIS/VAR 163 MERGE\n"
    "file; TIFILES, V9T9 or a PROGRAM file without a header): the output is its listing,\n"
    "a line a program line, as the console's LIST writes it (/dev/stdout prints it).\n"
    "Text in: the output is the program, a TIFILES PROGRAM file, as the console saves it.\n"
    "\n"
    "Options, after the two names:\n"
    "  -basic    TI BASIC, the console's own: its keywords and LIST's spacing (else Extended\n"
    "            BASIC's)\n"
    "  -long     make an INT/VAR 254 file, as Extended BASIC saves a program in the 32K card\n"
    "  -merge    make a DIS/VAR 163 file, as SAVE DSK1.X,MERGE does\n"
    "  -protect  make the program protected, as SAVE DSK1.X,PROTECTED does\n"
    "In a listing a byte of a string, a remark or a name that is no printable ASCII\n"
    "character is \\xNN, and a backslash is \\\\; both are made back into the byte.\n"
    "\n"
    "The manual: man tibasic (man/tibasic.1 in the source tree).\n";

namespace {

using formats::basic_dialect;
using formats::basic_form;
using formats::format_text;
using formats::refuse;

const char* dialect_name(basic_dialect dialect)
{
    return dialect == basic_dialect::ti_basic ? "TI BASIC" : "Extended BASIC";
}

// True for bytes that read as text: no control character but a tab and the line ends.
bool is_text(std::span<const std::uint8_t> bytes)
{
    // Only control characters below >20 count against the input. Bytes of >7F and above pass, and
    // so does an empty input, so tokenize_basic has to deal with both.
    return std::none_of(bytes.begin(), bytes.end(),
                        [](std::uint8_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'; });
}

// "PROGRAM file", "INT/VAR 254 file", "DIS/VAR 163 MERGE file", after "a" or "an".
std::string form_with_article(basic_form form, bool is_protected)
{
    // The noun carries no article, since the word before it changes which one fits: "an INT/VAR
    // 254 file", but "a protected INT/VAR 254 file".
    const char* noun = form == basic_form::program        ? "PROGRAM file"
                       : form == basic_form::long_program ? "INT/VAR 254 file"
                                                          : "DIS/VAR 163 MERGE file";
    if (is_protected) return std::string("a protected ") + noun;
    return std::string(form == basic_form::long_program ? "an " : "a ") + noun;
}

std::string lines_text(std::size_t n)
{
    return n == 1 ? "1 line" : format_text("%zu lines", n);
}

formats::expected<outcome> listing(const tibasic_options& options, const formats::basic_file& file)
{
    // These options shape a program to be made, so with a program as input they are refused and
    // not ignored. With several given the message names -protect first. Without -protect,
    // form_given must be true here, so the form is either merge or long.
    if (options.form_given || options.protect)
        return refuse("Can't use %s with '%s': it is a BASIC program, which is listed; -long, -merge and -protect "
                      "make a program of a listing\n",
                      options.protect ? "-protect" : options.form == basic_form::merge ? "-merge" : "-long",
                      options.input_name.c_str());
    outcome out;
    const std::string text = formats::basic_listing(file.program, options.dialect);
    out.file.assign(text.begin(), text.end());
    // The warnings need the parsed program, so they are gathered here and not from the listing's
    // text.
    out.warnings = listing_warnings(options.input_name, file.program, options.dialect);
    // Protection is left out of the report's wording, since listing_warnings already tells the
    // user about it.
    out.report = format_text("Listed '%s' (%s of %s) to '%s', as %s lists it\n", options.input_name.c_str(),
                             form_with_article(file.form, false).c_str(), lines_text(file.program.lines.size()).c_str(),
                             options.output_name.c_str(), dialect_name(options.dialect));
    return out;
}

formats::expected<outcome> making(const tibasic_options& options, std::span<const std::uint8_t> input)
{
    // A view of the caller's bytes, not a copy. It has no terminating zero, so the length has to
    // go with it.
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    auto program = formats::tokenize_basic(text, options.dialect);
    if (!program)
        return refuse("Can't make '%s' from '%s': %s\n", options.output_name.c_str(), options.input_name.c_str(),
                      program.message().c_str());
    // The option reaches the file only through this field: basic_record_file gets the program and
    // the form, so the flag must be set before that call.
    program->is_protected = options.protect;
    const auto file = formats::basic_record_file(*program, options.form);
    if (!file)
        return refuse("Can't make '%s' from '%s': %s\n", options.output_name.c_str(), options.input_name.c_str(),
                      file.message().c_str());
    outcome out;
    // The header goes before the sectors, in the room kept for it.
    const formats::tifiles_header header = formats::make_tifiles_header(file->info);
    out.file = std::move(file->body);
    out.file.insert(out.file.begin(), header.begin(), header.end());
    // The report describes the form and protection asked for, and takes the sector count from the
    // same info that the header was built from, so the two agree.
    out.report = format_text("Wrote '%s': %s of %s in %s, %u sector%s\n", options.output_name.c_str(),
                             form_with_article(options.form, options.protect).c_str(),
                             lines_text(program->lines.size()).c_str(), dialect_name(options.dialect),
                             file->info.sectors, file->info.sectors == 1 ? "" : "s");    return out;
}

} // namespace

// Leaves input_name and output_name empty: the caller fills them in afterwards. Combinations that
// depend on the dialect or on -protect are checked after the loop, so the order in which options
// are typed does not matter.
formats::expected<tibasic_options> parse_options(std::span<char* const> args)
{
    tibasic_options options;
    for (const char* arg : args) {
        const std::string_view a = arg;
        if (a == "-basic") {
            options.dialect = basic_dialect::ti_basic;
        } else if (a == "-long" || a == "-merge") {
            const basic_form form = a == "-long" ? basic_form::long_program : basic_form::merge;
            // Repeating the same form is accepted: -long -long passes, while -long -merge is
            // refused in either order. The test needs form_given, because the default form, a
            // PROGRAM file, differs from both and would refuse the first option.
            if (options.form_given && options.form != form)
                return formats::refusal{"Can't use -long with -merge: a program is saved in one form\n"};
            options.form = form;
            options.form_given = true;
        } else if (a == "-protect") {
            options.protect = true;
        } else {
            return refuse("Unknown option '%s': the options are -basic, -long, -merge and -protect\n", arg);
        }
    }
    // Comes before the check of -protect with -merge, so -basic -protect -merge is answered with
    // the refusal about -basic.
    if (options.dialect == basic_dialect::ti_basic && (options.form_given || options.protect))
        return refuse("Can't use %s with -basic: TI BASIC saves %s\n",
                      options.protect ? "-protect" : options.form == basic_form::merge ? "-merge" : "-long",
                      options.protect ? "no program protected; Extended BASIC does"
                      : options.form == basic_form::merge ? "no MERGE file; Extended BASIC does"
                                                          : "no long program; Extended BASIC does, in the 32K card");
    if (options.protect && options.form == basic_form::merge)
        return formats::refusal{"Can't use -protect with -merge: a MERGE file is never protected\n"};
    return options;
}

std::vector<std::string> listing_warnings(const std::string& name, const formats::basic_program& program,
                                          basic_dialect dialect)
{
    std::vector<std::string> warnings;
    if (program.is_protected)
        warnings.push_back(format_text("Warning: '%s' is protected: the console will not list or edit it; made "
                                       "from this listing it is protected again only with -protect\n",
                                       name.c_str()));
    // The protection warning above holds for both dialects. The check of remarks is for Extended
    // BASIC alone, so TI BASIC leaves here.
    if (dialect != basic_dialect::extended_basic) return warnings;
    for (const unsigned number : formats::remarks_run_on(program))
        warnings.push_back(format_text("Warning: line %u's remark begins right after REM: made from this listing "
                                       "it would be a name, not a remark\n", number));
    return warnings;
}

// The two layers of basic_file_in's answer mean different things. An empty outer one says that the
// input is no BASIC file, and it goes on to be tried as text. A refusal inside says that it is one
// but cannot be read, and this ends the run, so that a damaged program is never tokenized as if it
// were a listing.
formats::expected<outcome> convert(const tibasic_options& options, std::span<const std::uint8_t> input)
{
    if (auto file = formats::basic_file_in(input)) {
        if (!*file)
            return refuse("Can't read '%s' as a BASIC program: %s\n", options.input_name.c_str(), file->message().c_str());
        return listing(options, **file);
    }
    if (!is_text(input))
        return refuse("Can't read '%s': it is no BASIC program (a PROGRAM, INT/VAR 254 or DIS/VAR 163 file) and no "
                      "text to make one of\n", options.input_name.c_str());
    return making(options, input);
}

} // namespace tibasic
