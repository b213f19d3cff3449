// What rovu-pack says of updates: each finding with a spec that provokes it and a near miss, and why a plan is what it
// is. That runs follow their plans is what rehearsals show.

#include "checker/update_check.h"
#include "support/crypto.h"
#include "system/world.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

namespace {

// A spec with its files before they are written, and what `check` is told about them.
struct Draft {
    Update update;
    std::string head;             // put after the opening brace
    std::string last;             // put before the closing brace
    std::string tail;             // put after the closing brace
    size_t size = 0;              // bytes of the signed spec, filled up with a comment; 0: as it comes
    std::string script = "true";  // run by a shell in the folder of the files
    bool isUnsigned = false;
    bool knowsKey = true;
    bool hasFiles = true;
    bool hasSecrets = false;
    bool isFetched = false;
    Strings devices;  // kinds, as --device takes them
};

using Edit = std::function<void(Draft*)>;
using Edits = std::vector<Edit>;

// Of the spec; its value is a Lua expression.
Edit field(const std::string& key, const std::string& value) {
    return [=](Draft* draft) { draft->update.fields[key] = value; };
}

Edit kernel(const std::string& key, const std::string& value) {
    return [=](Draft* draft) { draft->update.images.at("kernel").fields[key] = value; };
}

Edit rootfs(const std::string& key, const std::string& value) {
    return [=](Draft* draft) { draft->update.images.at("rootfs").fields[key] = value; };
}

Edit steps(const Strings& names) {
    return [=](Draft* draft) { draft->update.steps = names; };
}

Edit head(const std::string& text) {
    return [=](Draft* draft) { draft->head = text; };
}

Edit last(const std::string& text) {
    return [=](Draft* draft) { draft->last = text; };
}

// A value that code makes which gets past the device's test for such code.
Edit computed(const std::string& body) {
    return head("dysfunction = 1, made = (function() " + body + " end)(),");
}

Edit tail(const std::string& text) {
    return [=](Draft* draft) { draft->tail = text; };
}

Edit size(size_t bytes) {
    return [=](Draft* draft) { draft->size = bytes; };
}

// The first script's bytes.
Edit script(const std::string& bytes) {
    return [=](Draft* draft) { draft->update.scripts.front().second = bytes; };
}

// These bytes at the beginning of an image, of which `size` are left.
Edit image(const std::string& name, const std::string& head, size_t size = 2000) {
    return [=](Draft* draft) {
        std::string& bytes = draft->update.images.at(name).members.front().second;
        bytes = (head + bytes.substr(head.size())).substr(0, size);
    };
}

Edit shell(const std::string& script) {
    return [=](Draft* draft) { draft->script = script; };
}

Edit device(const std::string& known) {
    const std::string kind = "model=RV-20,kernel=4.0,rootfs=3.0";
    return [=](Draft* draft) { draft->devices = {known.back() == ':' ? known + kind : kind + "," + known}; };
}

// The kernel, in its tar too.
Edits renamed(const std::string& name) {
    return {kernel("image", "'" + name + "'"),
            shell("tar -xf kernel && mv kernel.img " + name + " && tar -cf kernel " + name)};
}

// The kernel alone, from a server of its own that has it as "kernel".
Edit fetched(const std::string& name, bool answersRanges = true) {
    return [=](Draft* draft) {
        static const WebServer whole(false);
        static const WebServer parts(true);
        const WebServer& server = answersRanges ? parts : whole;
        draft->update.steps = {"kernel"};
        draft->update.images.at("kernel").fields["url"] = "'" + server.url() + "/" + name + "'";
        const std::string folder = "'" + server.directory() + "'";
        draft->script =
            "mkdir -p " + folder + " && cp kernel " + folder + " && printf x >" + folder + "/other";
        draft->isFetched = true;
    };
}

const Edit kEncrypted = [](Draft* draft) { draft->update.fileKey = sampleFileKey(); };
const Edit kUnsigned = [](Draft* draft) { draft->isUnsigned = true; };
const Edit kWithoutKey = [](Draft* draft) { draft->knowsKey = false; };
const Edit kWithoutFiles = [](Draft* draft) { draft->hasFiles = false; };
const Edit kWithSecrets = [](Draft* draft) { draft->hasSecrets = true; };

Draft goodDraft() {
    Draft draft;
    Update& update = draft.update;
    update.fields = {{"version", "1"}, {"hardware", "'RV-20'"}, {"clone_overlay", "1"}};
    update.steps = {"before", "kernel", "between", "rootfs"};
    update.scripts = {{"before", "true\n"}, {"between", "true\n"}};
    update.images["kernel"] = {
        {{"type", "'kernel'"}, {"version", "'4.1'"}, {"preinst", "'pre'"}},
        {{"kernel.img", imageBytes("4.1", 3000)}, {"pre", "true\n"}, {"post", "true\n"}}};
    update.images["rootfs"] = {{{"type", "'rootfs'"}, {"version", "'3.0.7'"}},
                               {{"rootfs.img", imageBytes("3.0.7", 5000)}}};
    return draft;
}

// Bytes of two hyphens and a signature.
constexpr size_t kTrailerSize = 346;

// A good update, edited and written to files of its own.
struct Sample {
    const ScratchDir scratch;
    CheckOptions options;

    explicit Sample(const Edits& edits = {}) {
        Draft draft = goodDraft();
        for (const Edit& edit : edits)
            edit(&draft);
        writeSpec(draft);
        const std::string& at = scratch.path;
        writeWholeFile(at + "/key.pem", publicKeyText());
        writeWholeFile(at + "/preshared", sampleFileKey() + "x");
        EXPECT_EQ(Program({"/bin/sh", "-c", "cd '" + at + "/files' && " + draft.script}).wait(), 0);
        options.spec = at + "/spec";
        options.signatureUse.isUnsigned = draft.isUnsigned;
        if (draft.knowsKey && !draft.isUnsigned) options.signatureUse.publicKey = at + "/key.pem";
        if (draft.hasFiles) options.files.folder = at + "/files";
        for (const std::string& kind : draft.devices)
            EXPECT_FALSE(parseDeviceKind(kind, &options.devices.emplace_back()));
        options.fetches = draft.isFetched;
        if (draft.hasSecrets) options.files.secrets = at + "/preshared";
    }

    void writeSpec(const Draft& draft) const {
        std::string text = writeUpdate(draft.update, scratch.path + "/files", "http://h/u");
        text = "{" + draft.head + text.substr(1, text.size() - 3) + draft.last + "}\n" + draft.tail;
        if (draft.size != 0)
            text += "--" + std::string(draft.size - text.size() - 3 - kTrailerSize, 'x') + "\n";
        writeWholeFile(scratch.path + "/spec", draft.isUnsigned ? text : signedText(text));
    }

    // The exit status of the program itself.
    int run(const std::string& arguments) const {
        const std::string line = "cd '" + scratch.path + "' && '" ROVU_PACK_PROGRAM "' check " + arguments;
        return Program({"/bin/sh", "-c", line}).wait();
    }
};

CheckResult check(const CheckOptions& options) {
    CheckResult result;
    const Fault fault = checkUpdate(options, &result);
    EXPECT_FALSE(fault) << fault.message();
    return result;
}

// In the order in which they are reported.
Strings codesOf(const Edits& edits) {
    Strings codes;
    for (const Finding& finding : check(Sample(edits).options).findings.all)
        codes.emplace_back(findingCodeText(finding.code));
    return codes;
}

const std::string kMd5 = "'0123456789abcdef0123456789abcdef'";
const std::string kLong(213, 'x');
const std::string kModel(29, 'm');  // with a line feed the longest that a device reads

const std::string kUimage("\x27\x05\x19\x56________\0\0\x07\x90____________\x05\x05\x02", 31);
const std::string kArm64Uimage("\x27\x05\x19\x56________\0\0\x07\x90____________\x05\x16\x02", 31);
const std::string kArmUimage("\x27\x05\x19\x56________\0\0\x07\x90____________\x05\x02\x02", 31);
const std::string kSquashfs("hsqs________________________\4\0__________\xD0\x07\0\0\0\0\0\0", 48);
const std::string kZstdSquashfs("hsqs________________\6\0______\4\0__________\xD0\x07\0\0\0\0\0\0", 48);
const std::string kOldUimage = kUimage + "_Linux-4.0.9" + std::string(21, '\0');
const std::string kUbifs("\x31\x18\x10\x06________________\6_______________\0\xF8\1\0", 40);
const std::string kGzip("\x1F\x8B\x08");
const std::string kSparse = "cd .. && truncate -s 64K rootfs.img && tar -Scf files/rootfs rootfs.img";
const std::string kWithHoles = "cd .. && truncate -s 64K rootfs.img && tar -cf files/rootfs rootfs.img";

// Lua takes it for one of half a milliard entries.
const std::string kEndlessList = [] {
    std::string list = "{ 1";
    for (int i = 1; i < 30; ++i)
        list += ", [" + std::to_string(1 << i) + "] = 1";
    return list + " }";
}();

struct FindingRow {
    FindingCode code;
    Edits provoked;
    Edits missed;
};

const FindingRow kFindingRows[] = {
    {eDeviceRefuses, {field("version", "2")}, {field("version", "1.9")}},
    {eDeviceAccepts, {device("refuses:")}, {field("hardware", "'RV-21'"), device("refuses:")}},
    {eSpecTooLarge, {size(8193)}, {size(8192)}},
    {eSpecNearLimit, {size(7373)}, {size(7372)}},
    {eFunctionWord, {kernel("postinst", "'my_function'")}, {kernel("postinst", "'functions'")}},
    {eEvaluationLimit, {computed("while 1 do end")}, {computed("for i = 1, 1e6 do end")}},
    {eEvaluationLimit,
     {computed("local s = '....' for i = 1, 25 do s = s .. s end")},
     {computed("local s = '....' for i = 1, 20 do s = s .. s end")}},
    {eEvaluationLimit,
     {computed("local t = {} for i = 1, 10000 do t[i] = i end return t")},
     {computed("local t = {} for i = 1, 9000 do t[i] = i end return t")}},
    {eEvaluationLimit, {kernel("dep", kEndlessList)}, {kernel("dep", "{ [1] = 1, [2] = 1 }")}},
    {eCommentAsMarker, {kUnsigned, tail("-- the end\n")}, {kUnsigned, head("-- RV-20\n")}},
    {eCommentAsMarker, {shell("printf 'x' >>../spec")}, {shell("printf ' \\r\\n\\n' >>../spec")}},
    {eSignatureUnverified, {kWithoutKey}, {}},
    {eSignatureMissing, {kUnsigned, tail("--")}, {kUnsigned, tail("-- .\n")}},
    {eRepeatedKey, {head("hardware='RV-21',")}, {head("Hardware='RV-21',")}},
    {eUnreadKey, {field("clone_overley", "1")}, {field("clone_overlay", "1")}},
    {eBehindGap, {last("nil, 'before'")}, {last("'before', nil")}},
    {eNilValue, {kernel("postinst", "post")}, {kernel("postinst", "'post'")}},
    {eHardwareToken, {field("hardware", "'RV-20, RV-21'")}, {field("hardware", "'RV-20,RV-21'")}},
    {eHardwareToken, {field("hardware", "'RV-20;RV-21'")}, {field("hardware", "'RV-20_RV-21'")}},
    {eHardwareToken, {field("hardware", "'RV-20\\r'")}, {field("hardware", "'RV-20'")}},
    {eHardwareToken,
     {field("hardware", "'RV\xE2\x80\x93"
                        "20'")},
     {field("hardware", "'RV-20'")}},
    {eHardwareToken, {field("hardware", "'RV-20,RV-21,RV-20'")}, {field("hardware", "'RV-20,RV-21,RV-2'")}},
    {eHardwareToken, {field("hardware", "'RV-*'")}, {field("hardware", "'RV-+'")}},
    {eHardwareToken, {field("hardware", "'" + kModel + "m'")}, {field("hardware", "'" + kModel + "'")}},
    {eBadDigest, {kernel("image_md5", "'0123456789ABCDEF0123456789ABCDEF'")}, {kernel("image_md5", kMd5)}},
    {eNoDigest, {field("script_hash", "''")}, {field("script_hash", "''"), steps({"kernel", "rootfs"})}},
    {eDigestPlaceholder,
     {kernel("image_md5", "'d41d8cd98f00b204e9800998ecf8427e'")},
     {kernel("image_md5", kMd5)}},
    {eDigestPlaceholder,
     {kernel("hash", "'" + std::string(64, '0') + "'")},
     {kernel("hash", "'" + std::string(63, '0') + "1'")}},
    {eSameDigest, {kernel("image_md5", kMd5), rootfs("image_md5", kMd5)}, {kernel("image_md5", kMd5)}},
    {eSameDigest,
     {kernel("url", "'http://h/u/rootfs'")},
     {kernel("url", "'http://h/u/rootfs'"), kernel("hash", "''")}},
    {eSameDigest,
     {kernel("hash", "'" + std::string(63, '0') + "1'"), rootfs("hash", "'" + std::string(63, '0') + "1'")},
     {kernel("hash", "''"), rootfs("hash", "''")}},
    {eLimitZero, {kernel("dlsize", "0")}, {kernel("dlsize", "1")}},
    {eLimitTooSmall, {kernel("dlsize", "10239")}, {kernel("dlsize", "10240")}},
    {eLimitLoose, {kernel("dlsize", "86017")}, {kernel("dlsize", "86016")}},
    {eNegativeSize, {kernel("imsize", "-1")}, {field("clone_overlay", "-1")}},
    {eVolumeTooSmall, {kernel("imsize", "2999")}, {kernel("imsize", "3000")}},
    {eVolumeLoose, {kernel("imsize", "16777217")}, {kernel("imsize", "16777216")}},
    {eNumberTooLarge, {kernel("imsize", "2^31")}, {kernel("imsize", "2^31 - 1")}},
    {eNumberTooLarge, {field("script_dlsize", "1/0")}, {field("script_dlsize", "0/0")}},
    {eOverlayFraction, {field("clone_overlay", "0.5")}, {field("clone_overlay", "1.5")}},
    {eOverlayWithoutImage, {steps({"before", "exit_success"})}, {steps({"kernel", "exit_success"})}},
    {eVersionMisread, {kernel("version", "'1..2'")}, {kernel("version", "'1.2'")}},
    {eVersionMisread, {kernel("version", "'1.2.3.4.5'")}, {kernel("version", "'1.2.3.4'")}},
    {eVersionMisread,
     {kernel("dep", "{{'rootfs','1','9.65536'}}")},
     {kernel("dep", "{{'rootfs','1','9.65535'}}")}},
    {eVersionNumber, {kernel("version", "3.10")}, {kernel("version", "'3.10'")}},
    {eNameEmpty, {kernel("image", "''")}, {kernel("preinst", "''")}},
    {eNameQuote, {kernel("preinst", "\"a'b\"")}, {kernel("preinst", "'a\"b'")}},
    {eNameNewline, {kernel("preinst", "'a\\nb'")}, {kernel("preinst", "'a\\\\nb'")}},
    {eNameHyphen, {kernel("image", "'-kernel'")}, {kernel("image", "'kernel-'")}},
    {eNameBackslash, {kernel("preinst", "'a\\\\b'")}, {kernel("preinst", "'a/b'")}},
    {eNameCollides, {kernel("preinst", "'img1'")}, {kernel("preinst", "'img2'")}},
    {eCommandTooLong, {kernel("image", "'x" + kLong + "'")}, {kernel("image", "'" + kLong + "'")}},
    {eTwoOfAKind, {rootfs("type", "'kernel'")}, {}},
    {eNoMandatoryImage, {steps({"before"})}, {steps({"before", "exit_success"})}},
    {eBehindExitSuccess, {steps({"exit_success", "kernel"})}, {steps({"kernel", "exit_success"})}},
    {eNoSwitch, {steps({"kernel", "exit_success"})}, {steps({"exit_success", "kernel"})}},
    {ePreparationLate,
     {steps({"kernel", "_late", "rootfs"})},
     {steps({"_early", "sub/_early", "kernel", "rootfs"})}},
    {ePreparationLate,
     {steps({"_sub/early", "kernel", "rootfs"})},
     {steps({"kernel", "_sub/early", "rootfs"})}},
    {eNearlyExitSuccess, {steps({"Exit-sucess.sh"})}, {steps({"post_success"})}},
    {eScriptTarUnused,
     {steps({"kernel", "rootfs"})},
     {steps({"kernel", "rootfs"}), field("script_url", "''")}},
    {eStaleVolume, {steps({"kernel"})}, {}},
    {eStaleData, {field("clone_overlay", "0")}, {}},
    {eBootsRefusedPair,
     {steps({"rootfs"}), rootfs("dep", "{{'kernel','4','9'}}"), device("inactive-kernel=3.9")},
     {steps({"rootfs"}), rootfs("dep", "{{'kernel','4','9'}}"), device("inactive-kernel=4")}},
    {eBootsBlank, {steps({"rootfs"}), device("inactive-kernel=blank")}, {device("inactive-kernel=blank")}},
    {eDowngrade,
     {kernel("version", "'3.9'"), device("tmp=9M")},
     {kernel("version", "'4'"), device("tmp=9M")}},
    {eSameVersion,
     {kernel("version", "'4.0'"), rootfs("version", "'3.0'"), device("tmp=9M")},
     {kernel("version", "'4.0'"), device("tmp=9M")}},
    {eVersionsExchanged,
     {kernel("version", "'3.0.7'"), rootfs("version", "'4.1'"), device("tmp=9M")},
     {kernel("version", "'3.0.7'"), device("tmp=9M")}},
    {eModelUnnamed,
     {field("hardware", "'RV-20,RV-21'"), device("tmp=9M")},
     {field("hardware", "'RV-20,RV-21'")}},
    {eDepNotTable, {kernel("dep", "{'rootfs','1','9'}")}, {kernel("dep", "{{'rootfs','1','9'}}")}},
    {eDepWrongKind, {kernel("dep", "{{'!kernel','8','9'}}")}, {kernel("dep", "{{'!rootfs','8','9'}}")}},
    {eDepUnsatisfiable,
     {kernel("dep", "{{'rootfs','1','2'},{'!rootfs','1','2'}}")},
     {kernel("dep", "{{'rootfs','1','2'},{'!rootfs','1','1.65535.65535.65535'}}")}},
    {eDepImagesDisagree,
     {kernel("dep", "{{'rootfs','8','9'}}")},
     {kernel("dep", "{{'rootfs','3.0.7','9'}}")}},
    {eDepOneVersion,
     {steps({"kernel"}), kernel("dep", "{{'rootfs','3.0.7','3.0.7'}}")},
     {steps({"kernel"}), kernel("dep", "{{'rootfs','3.0.7','3.0.7.65535'}}")}},
    {eDepOneVersion,
     {rootfs("update", "'optional'"), kernel("dep", "{{'rootfs','3.0.7','3.0.7'}}")},
     {kernel("dep", "{{'rootfs','3.0.7','3.0.7'},{'!rootfs','8','9'}}")}},
    {eDepNarrowHole,
     {steps({"kernel"}), kernel("dep", "{{'!rootfs','8','9'}}")},
     {steps({"kernel"}), kernel("dep", "{{'!rootfs','8','9.65535.65535.65535'}}")}},
    {eOptionalNever,
     {kernel("update", "'optional'")},
     {kernel("update", "'optional'"), rootfs("dep", "{{'kernel','4','5'}}")}},
    {eOptionalNever, {kernel("update", "'optional'"), rootfs("dep", "{{'kernel','5','6'}}")}, {}},
    {eOptionalNever,
     {kernel("update", "'optional'"), rootfs("dep", "{{'kernel','0','65535.65535.65535.65535'}}")},
     {kernel("update", "'optional'"), rootfs("dep", "{{'kernel','0.0.0.1','65535.65535.65535.65535'}}")}},
    {eOptionalNever,
     {kernel("update", "'optional'"), kernel("dep", "{{'rootfs','1','2'}}"),
      rootfs("dep", "{{'kernel','4','5'}}")},
     {kernel("update", "'optional'"), kernel("dep", "{{'rootfs','3','4'}}"),
      rootfs("dep", "{{'kernel','4','5'}}")}},
    {eUrlScheme, {kernel("url", "'htp://h/u/kernel'")}, {kernel("url", "'HTTP://h/u/kernel'")}},
    {eUrlWhitespace, {kernel("url", "'http://h/u/my kernel'")}, {kernel("url", "'http://h/u/my%20kernel'")}},
    {eUrlLoopback,
     {kernel("url", "'http://a@LocalHost:80/u/kernel'")},
     {kernel("url", "'http://localhost.net/u/kernel'")}},
    {eUrlLoopback, {kernel("url", "'127.1.0.1/u/kernel'")}, {kernel("url", "'127.1.0.net/u/kernel'")}},
    {eUrlLoopback, {kernel("url", "'http://[::1]:80/u/kernel'")}, {kernel("url", "'http://[::2]/u/kernel'")}},
    {eUrlCharacter, {kernel("url", "'http://h/${V}/kernel'")}, {kernel("url", "'http://h/$/kernel'")}},
    {eUrlCharacter, {kernel("url", "'http://h/@V@/kernel'")}, {kernel("url", "'http://a:b@h/@V/@W/kernel'")}},
    {eUrlCharacter,
     {kernel("url", "'http://h/\xE2\x80\x93/kernel'")},
     {kernel("url", "'http://h/%E2%80%93/kernel'")}},
    {eUrlHost, {kernel("url", "'/srv/www/kernel'")}, {kernel("url", "'file:///srv/www/kernel'")}},
    {eUrlHost, {kernel("url", "'http//h/kernel'")}, {kernel("url", "'http.net/kernel'")}},
    {eUrlRefused, {kernel("url", "'http://h:65536/u/kernel'")}, {kernel("url", "'http://h:65535/u/kernel'")}},
    {eUrlRefused, {kernel("url", "'https://h:80/u/kernel'")}, {kernel("url", "'https://h:443/u/kernel'")}},
    {eUrlVersion, {kernel("url", "'http://h/4.0/kernel'")}, {kernel("url", "'http://h/v4.1.2/5.0/kernel'")}},
    {eUrlCharacter,
     {kernel("url", "'http://changeMe/u/kernel'")},
     {kernel("url", "'http://h/u/change/kernel'")}},
    {eUrlCharacter, {kernel("url", "'http://h/%2/kernel'")}, {kernel("url", "'http://h/%2f/kernel'")}},
    {eUrlCredentials, {kernel("url", "'http://a:b@h/kernel'")}, {kernel("url", "'http://h/a:b@h/kernel'")}},
    {eUrlFolder, {kernel("url", "'http://h/u/'")}, {kernel("url", "'http://h/?kernel/'")}},
    {ePrivateKeyServed,
     {shell("mkdir d && openssl genpkey -algorithm RSA -outform DER -out d/k")},
     {shell("cp ../key.pem .")}},
    {ePrivateKeyServed,
     {script("cat <<E >k\n-----BEGIN PRIVATE KEY-----\nE\n")},
     {script("cat <<E >k\n-----BEGIN PUBLIC KEY-----\nE\n")}},
    {eSecretServed,
     {kWithSecrets, shell("head -c 48 ../preshared >k")},
     {kWithSecrets, shell("tail -c 48 ../preshared >k")}},
    {eSecretsOdd,
     {kEncrypted, field("encr_key_offset", "0"), kWithSecrets, shell("printf %096d 0 >../preshared")},
     {kEncrypted, field("encr_key_offset", "0"), kWithSecrets}},
    {eFileUnnamed,
     {kernel("url", "'http://h/u/k.tar'"), shell("cp kernel k.tar; cp kernel old.tar")},
     {kernel("url", "'http://h/u/k.tar'"), shell("cp kernel k.tar; cp kernel old.txt")}},
    {eFetchFails, {fetched("none")}, {fetched("kernel")}},
    {eFetchNoRange, {fetched("kernel", false)}, {fetched("kernel")}},
    {eDigestMismatch, {fetched("other")}, {fetched("kernel")}},
    {eTarMissing, {shell("mkdir v && mv kernel v")}, {shell("mkdir u && mv kernel u")}},
    {eTarUnreadable, {shell("chmod o-r kernel")}, {shell("chmod u=r,g=,o=r kernel")}},
    {eTarNotOpened,
     {kEncrypted, field("encr_key_offset", "0")},
     {kEncrypted, field("encr_key_offset", "0"), kWithSecrets}},
    {eNotATar, {shell("printf xyz >kernel")}, {shell("gzip kernel && mv kernel.gz kernel")}},
    {eCompressedTar, {shell("gzip kernel && mv kernel.gz kernel")}, {}},
    {eMemberMissing, {kernel("image", "'kernel'")}, {kernel("image", "'kernel.img'")}},
    {eScriptMissing, {kernel("postinst", "'Post'")}, {kernel("postinst", "'post'")}},
    {eScriptEmpty, {script("\n")}, {script(":\n")}},
    {eScriptLineEnds, {script("echo a\r\n")}, {script("printf 'a\\r\\n'\n")}},
    {eScriptByteOrderMark, {script("\xEF\xBB\xBF#!/bin/sh\n")}, {script("# \xEF\xBB\xBF\n")}},
    {eScriptBinary,
     {script(std::string("\x7F"
                         "ELF\0",
                         5))},
     {script("echo \x7F"
             "ELF\n")}},
    {eScriptSyntax, {script("if true; then\n")}, {script("false; exit 1\n")}},
    {eScriptInterpreter, {script("#!/usr/bin/env python3\npass\n")}, {script("#!/bin/busybox sh\n:\n")}},
    {eScriptBash, {script("echo {1..3}\n")}, {script("echo '{1..3}' # {1..3}\n")}},
    {eScriptHazard, {script("sync\nreboot\n")}, {script("echo reboot\n")}},
    {eScriptLastTest, {script("[ -e x ] && rm x\n")}, {script("[ -e x ] && rm x\n:\n")}},
    {eScriptDanger, {script("M=/dev/mtd0\ndd if=x of=$M\n")}, {script("M=/dev/mtd0\ndd if=$M of=x\n")}},
    {eScriptUnset, {script("V=1\necho $VV\n")}, {script("V=1\necho $V ${VV:-} '$VV'\n")}},
    {eScriptCharacter,
     {script("rm \xE2\x80\x93rf x\n")},
     {script("echo a \xE2\x80\x93 b '\xE2\x80\x9C' # \xE2\x80\x93rf\n")}},
    {eScriptUnused,
     {shell("touch pre && tar -rf scripts pre")},
     {kernel("url", "'http://h/u/scripts'"), kernel("postinst", "'post'"), shell("tar -Af scripts kernel")}},
    {eScriptUnused, {steps({"before", "kernel", "rootfs"})}, {}},
    {eScriptUnused,
     {shell("touch x.sh && tar -rf kernel x.sh")},
     {shell("touch x.dtb && tar -rf kernel x.dtb")}},
    {eScriptUnused,
     {steps({"before", "kernel", "rootfs"}), script("echo be-tween\n")},
     {steps({"before", "kernel", "rootfs"}), script("tar -xf /tmp/rovu/scriptTar between\n")}},
    {eMemberLink, {shell("ln -s /etc x && tar -rf kernel x")}, {shell("touch x && tar -rf kernel x")}},
    {eMemberClimbs, {kernel("preinst", "'../pre'")}, {kernel("preinst", "'..pre'")}},
    {eMemberSparse, {shell(kSparse)}, {shell(kWithHoles)}},
    {eNotAnImage, {image("kernel", "<!DOCTYPE html>")}, {image("kernel", "<")}},
    {eNotAnImage, {image("rootfs", std::string(2000, '\0'))}, {image("rootfs", std::string(1999, '\0'))}},
    {eImageKind, {image("kernel", kSquashfs)}, {image("rootfs", kSquashfs)}},
    {eImageKind, {image("rootfs", kUimage)}, {image("kernel", kUimage)}},
    {eImageCompressed, {image("rootfs", kGzip)}, {image("rootfs", "\x1F\x8B")}},
    {eImageProcessor,
     {image("kernel", kArmUimage), device("arch=mips")},
     {image("kernel", kArmUimage), device("arch=arm")}},
    {eImageProcessor,
     {image("kernel", kUimage), device("arch=arm")},
     {image("kernel", kUimage), device("tmp=9M")}},
    {eImageProcessor,
     {image("kernel", kArmUimage), device("arch=aarch64")},
     {image("kernel", kArm64Uimage), device("arch=aarch64")}},
    {eImageProcessor,
     {image("kernel", kUimage), device("arch=arm")},
     {image("kernel", kUimage), device("arch=arm"), field("hardware", "'RV-21'")}},
    {eImageChecksum, {image("kernel", kUimage)}, {}},
    {eImageHeader, {image("kernel", kUimage + "\1")}, {image("kernel", kUimage + "\4")}},
    {eImageNeedsKernel,
     {image("rootfs", kZstdSquashfs)},
     {image("rootfs", kZstdSquashfs), kernel("version", "'4.14'")}},
    {eImageCutShort, {image("kernel", kUimage, 1999)}, {image("kernel", kUimage, 2000)}},
    {eImageCutShort, {image("rootfs", kSquashfs, 1999)}, {image("rootfs", kSquashfs, 2000)}},
    {eImageOld, {image("rootfs", "sqsh")}, {image("rootfs", kSquashfs)}},
    {eMemberTwice, {shell("touch pre && tar -rf kernel pre")}, {shell("touch prep && tar -rf kernel prep")}},
    {eImageVersion,
     {image("kernel", kOldUimage)},
     {image("kernel", kOldUimage), kernel("version", "'4.0.9'")}},
    {eImageVersion, renamed("kernel-4.2.img"), renamed("kernel-4.1-gcc12.2.img")},
    {eKernelRelease,
     {image("kernel", "version=4\nLinux version 4.1-x ")},
     {image("kernel", "version=4\nLinux version 4.1-2 ")}},
    {eImageLebSize,
     {image("rootfs", kUbifs), device("free-lebs=9,leb-size=126976")},
     {image("rootfs", kUbifs), device("free-lebs=9,leb-size=129024")}},
    {eDigestMismatch, {kernel("image_md5", kMd5)}, {kWithoutFiles, kernel("image_md5", kMd5)}},
    {eKeyWithoutEncryption, {field("encr_key_offset", "0")}, {field("encr_key_offset", "-1")}},
    {eEncryptedWithoutKey, {kEncrypted}, {kEncrypted, field("encr_key_offset", "0")}},
    {eDecryptionFails,
     {kEncrypted, field("encr_key_offset", "1"), kWithSecrets},
     {kEncrypted, field("encr_key_offset", "0"), kWithSecrets}},
    {eRoomNeeded, {device("leb-size=1K,free-lebs=9")}, {device("tmp=9M")}},
    {eRoomTmp, {size(4096), device("tmp=53247")}, {size(4096), device("tmp=52K")}},
    {eRoomTmp, {device("tmp=64K,data=128K")}, {device("tmp=192K,data=128K")}},
    {eRoomTmp,
     {steps({"before", "exit_success"}), device("tmp=24575")},
     {steps({"before", "exit_success", "rootfs"}), device("tmp=36K")}},
    {eRoomLebs, {device("free-lebs=7,leb-size=1K")}, {device("free-lebs=8,leb-size=1K")}},
    {eRoomLebs,
     {device("free-lebs=9,leb-size=1K,data=2K,inactive-data=missing")},
     {device("free-lebs=10,leb-size=1K,data=2K,inactive-data=missing")}},
    {eRoomUncertain, {device("tmp=64K")}, {device("tmp=64K,data=1K")}},
    {eRoomUncertain,
     {device("free-lebs=9,leb-size=1K,inactive-data=missing")},
     {device("free-lebs=9,leb-size=1K")}},
    {eRoomNeeded, {}, {steps({"exit_success"}), field("script_url", "''")}},
};

TEST(PackCheck, EveryFindingHasASpecThatProvokesItAndANearMiss) {
    std::set<FindingCode> covered;
    for (const FindingRow& row : kFindingRows) {
        const std::string code = findingCodeText(row.code);
        SCOPED_TRACE(code);
        covered.insert(row.code);
        const Strings provoked = codesOf(row.provoked);
        const Strings missed = codesOf(row.missed);
        EXPECT_NE(std::count(provoked.begin(), provoked.end(), code), 0);
        EXPECT_EQ(std::count(missed.begin(), missed.end(), code), 0);
    }
    EXPECT_EQ(covered.size(), static_cast<size_t>(eFindingCodeCount));
}

struct WholeRow {
    const char* name;
    Edits edits;
    Strings codes;
};

const WholeRow kWholeRows[] = {
    {"a good update", {}, {"room-needed"}},
    {"an encrypted one", {kEncrypted, field("encr_key_offset", "0"), kWithSecrets}, {"room-needed"}},
    {"another key",
     {kEncrypted, field("encr_key_offset", "2"), kWithSecrets},
     {"decryption-fails", "room-needed"}},
    {"a spec that was changed after it was signed, of which nothing is evaluated",
     {shell("sed -i 's/RV-20/RV-2-/; s/clone/clown/' ../spec")},
     {"device-refuses"}},
    {"nil at its beginning", {head("first,"), steps({"kernel"})}, {"nil-value", "behind-gap"}},
};

TEST(PackCheck, NothingIsReportedThatOnlyFollows) {
    for (const WholeRow& row : kWholeRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(codesOf(row.edits), row.codes);
    }
}

struct RefusalRow {
    const char* key;  // at which the finding stands
    Edits edits;
};

const RefusalRow kRefusalRows[] = {
    {"version", {field("version", "2")}},
    {"hardware", {field("hardware", "true")}},
    {"script_url", {field("script_url", "true")}},
    {"5", {last("true")}},
    {"5", {last("'" + std::string(64, 'x') + "'")}},
    {"4.type", {rootfs("type", "'roofts'")}},
    {"1.update", {rootfs("update", "'Mandatory'"), steps({"rootfs"})}},
    {"4.imsize", {rootfs("imsize", "'x'")}},
    {"2.imsize", {rootfs("imsize", "'x'"), kernel("imsize", "'x'")}},
    {"2.url", {kernel("url", "true")}},
    {"2.hash", {kernel("hash", "true")}},
    {"2.image", {kernel("image", "true")}},
    {"2.image_md5", {kernel("image_md5", "true")}},
    {"2.postinst", {kernel("postinst", "'" + std::string(32, 'x') + "'")}},
    {"2.dep.2", {kernel("dep", "{{'rootfs','1','9'},{'rotfs','1','9'}}")}},
};

TEST(PackCheck, RefusalNamesItsValueAndIsReportedAlone) {
    for (const RefusalRow& row : kRefusalRows) {
        SCOPED_TRACE(row.key);
        Edits edits = row.edits;
        edits.push_back(kWithoutFiles);
        const Sample sample(edits);
        const CheckResult result = check(sample.options);
        const Finding& finding = result.findings.all.front();
        EXPECT_EQ(finding.code, eDeviceRefuses);
        EXPECT_EQ(finding.place.key, row.key);
        EXPECT_NE(finding.place.line, 0);
        EXPECT_EQ(result.findings.count(eError) + result.findings.count(eWarning), 1U);
    }
}

TEST(PackCheck, FindingsNameTheLineTheNearestKeyAndTheMessage) {
    const CheckResult result =
        check(Sample({kernel("versoin", "'1'"), kernel("version", "'1.x'"), steps({"kernel"})}).options);
    const std::string refusal = result.findings.all.front().why;
    EXPECT_NE(refusal.find(": LUA parsing failed: Bad version string: 1.x; "), std::string::npos);
    const Finding& finding = result.findings.all.at(1);
    const Strings lines = split(result.spec.text, '\n');
    EXPECT_NE(lines.at(static_cast<size_t>(finding.place.line) - 1).find("versoin"), std::string::npos);
    EXPECT_NE(finding.advice.find("\"version\""), std::string::npos);

    const Sample grown({shell("printf x >>kernel")});
    const Finding limit = check(grown.options).findings.all.front();
    EXPECT_EQ(limit.place.file, grown.options.spec);
    EXPECT_EQ(limit.why.find(grown.options.files.folder + "/kernel has 10241 bytes, "), 0U);
}

TEST(PackCheck, SizesAreThoseThatTheDeviceTakes) {
    EXPECT_EQ(check(Sample({kernel("imsize", "3e9"), kWithoutFiles}).options).room.extracted, 2147483648U);
    const Sample good({device("tmp=9M")});
    uint64_t downloaded = readWholeFile(good.options.spec).size();
    for (const char* file : {"/scripts", "/kernel", "/rootfs"})
        downloaded += readWholeFile(good.options.files.folder + file).size();
    EXPECT_EQ(check(good.options).fleet.front().room.download, downloaded);
}

TEST(PackCheck, ExitStatusTellsCleanFromFindingsFromTrouble) {
    const struct {
        const char* arguments;
        int status;
    } kRows[] = {
        {"spec --pub key.pem --files files --strict", 0},
        {"spec --pub preshared", 2},
        {"spec --device model=RV-20,kernel=3,rootfs=2 --device model=X,kernel=3,rootfs=2", 1},
        {"none", 2},
        {"spec --pub key.pem --unsigned", 2},
        {"spec --device model=RV-20", 2},
        {"spec --model '' --kernel 3 --rootfs 2", 2},
        {"spec --pub key.pem --files files --secrets files", 2},
    };
    const Sample good;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(good.run(row.arguments), row.status);
    }
    const Sample warned({kernel("dlsize", "0")});
    EXPECT_EQ(warned.run("spec"), 0);
    EXPECT_EQ(warned.run("spec --strict --json"), 1);
}

TEST(PackPlan, ChoiceNamesTheInstalledVersionThatDecided) {
    const struct {
        const char* step;
        Edit dep;
        const char* test;
    } rows[] = {
        {"kernel", kernel("dep", "{{'rootfs','3','3'}}"),
         "its dependencies accept the installed rootfs 3.0.0.0"},
        {"rootfs", rootfs("dep", "{{'kernel','5','9'}}"),
         "its dependencies refuse the installed kernel 4.0.0.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        const CheckResult result = check(Sample({steps({row.step}), row.dep, device("tmp=9M")}).options);
        EXPECT_EQ(result.fleet.front().selection.images.at(0).test, row.test);
    }
}

TEST(PackPlan, ModelIsAsTheDeviceReadsIt) {
    const struct {
        std::string model, hardware;
        bool accepts;
    } rows[] = {{"RV-20 ", "RV-20", true}, {kModel, kModel, true}, {kModel + "m", kModel + "m", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        Sample sample({field("hardware", "'" + row.hardware + "'")});
        sample.options.devices = {{row.model, "4.0", "3.0"}};
        EXPECT_EQ(check(sample.options).fleet.front().accepts(), row.accepts);
    }
}

constexpr unsigned kSimulatedLeb = 126976;  // bytes

// What check() says of the room that the world's update needs on its device.
RoomNeed needOf(const World& world, const rovusim::DeviceOptions& device) {
    const std::string files = world.web.directory();
    const SignatureUse key = {world.device.pathOf("/etc/ssh/rovu_pub.pem"), false};
    const FileOptions tars = {files, world.device.pathOf("/app0/secrets/rovu/preshared")};
    const DeviceKind kind = {device.model, device.kernelRelease, device.rootfsVersion};
    return check({files + "/spec", key, tars, {kind}}).fleet.front().room;
}

// The clone of 372 KiB takes most of it. Scripts would write files of their own there.
TEST(PackPlan, TmpIsFullWhereTheRunThenFails) {
    rovusim::DeviceOptions options;
    options.tmpBytes = 1;
    for (const uint64_t lack : {kPage, uint64_t{0}}) {
        SCOPED_TRACE(lack);
        World world({"kernel", "rootfs"}, options);
        world.publish();
        RoomNeed need = needOf(world, options);
        need.overlay = 3 * kSimulatedLeb;
        options.tmpBytes = need.peak() - lack;
        World same({"kernel", "rootfs"}, options);
        EXPECT_EQ(same.run().status, lack == 0 ? 0 : 1);
    }
}

// The simulated device has no LEB left, and its inactive set 12 for kernel and rootfs.
TEST(PackPlan, FlashIsFullWhereTheRunThenFails) {
    const unsigned kLeb = kSimulatedLeb;
    for (const unsigned lebs : {9U, 10U}) {
        SCOPED_TRACE(lebs);
        const std::string kernelSize = std::to_string(3 * kLeb), rootfsSize = std::to_string(lebs * kLeb);
        const CheckResult planned = check(
            Sample({kernel("imsize", kernelSize), rootfs("imsize", rootfsSize), device("tmp=9M")}).options);
        EXPECT_EQ(fitsLebs(planned.fleet.front().room, {{}, {}, 12, kLeb}), lebs == 9 ? eFits : eFitsNot);
        rovusim::DeviceOptions options;
        options.totalLebs = 30;
        World world({"kernel", "rootfs"}, options);
        world.set({"kernel", "imsize", kernelSize});
        world.set({"rootfs", "imsize", rootfsSize});
        EXPECT_EQ(world.run().status, lebs == 9 ? 0 : 1);
    }
}

}  // namespace
