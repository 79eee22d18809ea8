"""The headers of the programs the build makes, read without other tools:
ELF on Linux, PE on Windows, and the machine of the objects they are made
of. Only what the release checks look at."""

import collections
import struct

PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK, PT_GNU_RELRO = 1, 2, 3, 0x6474E551, 0x6474E552
NT_GNU_PROPERTY_TYPE_0 = 5
PF_X = 1
DT_NEEDED, DT_STRTAB, DT_FLAGS, DT_RELR, DT_FLAGS_1 = 1, 5, 30, 36, 0x6FFFFFFB
DT_VERNEED, DT_VERNEEDNUM = 0x6FFFFFFE, 0x6FFFFFFF
DF_BIND_NOW, DF_1_NOW = 0x8, 0x1
SHF_ALLOC, SHF_EXECINSTR = 0x2, 0x4
SHT_SYMTAB, SHT_RELA, SHT_NOBITS = 2, 4, 8
STT_FUNC, STT_GNU_IFUNC = 2, 10
ET_DYN = 3
EM_ARM = 40

Section = collections.namedtuple("Section", "flags address size contents")


class Elf:
    """An ELF file of either class and byte order: its type, machine, entry
    point, segments, dynamic entries, sections, symbols and GNU properties.
    Segments are (type, flags, offset, vaddr, paddr, filesz, memsz, align)
    whatever the class."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[4] not in (1, 2):
            raise ValueError("not an ELF file")
        wide = data[4] == 2
        end = "<" if data[5] == 1 else ">"
        word = "Q" if wide else "I"
        self.identity = ("ELF", data[4], data[5], struct.unpack_from(end + "H", data, 18)[0])
        (self.type, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
         shstrndx) = struct.unpack_from(end + "HHI" + word * 3 + "IHHHHHH", data, 16)
        self.segments = []
        for i in range(phnum):
            if wide:
                segment = struct.unpack_from(end + "IIQQQQQQ", data, phoff + i * phentsize)
            else:  # p_flags comes last in a 32-bit header
                kind, offset, vaddr, paddr, filesz, memsz, flags, align = struct.unpack_from(
                    end + "8I", data, phoff + i * phentsize)
                segment = (kind, flags, offset, vaddr, paddr, filesz, memsz, align)
            self.segments.append(segment)
        layout = end + ("IIQQQQIIQQ" if wide else "10I")
        sections = [struct.unpack_from(layout, data, shoff + i * shentsize) for i in range(shnum)]
        names = sections[shstrndx][4] if sections else 0

        def text(table, at):
            return data[table + at:data.index(b"\0", table + at)].decode()

        self.sections = {}  # name: Section
        for name, kind, flags, address, offset, size, *_ in sections:
            contents = b"" if kind == SHT_NOBITS else data[offset:offset + size]
            self.sections[text(names, name)] = Section(flags, address, size, contents)
        # The functions of the symbol table (an indirect function by its
        # resolver), which a stripped program lacks, each with the name of
        # its section.
        self.functions = []  # (address, size, name, section)
        self.indirect = set()  # the names of the indirect functions among them
        section_names = [text(names, entry[0]) for entry in sections]
        symbols = []  # (value, section index) of each entry of the symbol table
        for name, kind, flags, address, offset, size, link, _, _, entsize in sections:
            if kind != SHT_SYMTAB:
                continue
            strings = sections[link][4]
            for at in range(offset, offset + size, entsize):
                if wide:
                    symbol, info, _, shndx, value, length = struct.unpack_from(end + "IBBHQQ", data, at)
                else:
                    symbol, value, length, info, _, shndx = struct.unpack_from(end + "IIIBBH", data, at)
                symbols.append((value, shndx))
                if info & 0xF in (STT_FUNC, STT_GNU_IFUNC) and shndx != 0 and length:
                    if self.machine == EM_ARM:  # the lowest bit says that a function is Thumb code
                        value &= ~1
                    self.functions.append((value, length, text(strings, symbol),
                                           section_names[shndx] if shndx < len(section_names) else ""))
                    if info & 0xF == STT_GNU_IFUNC:
                        self.indirect.add(self.functions[-1][2])
        # 64-bit PowerPC's ELFv1 names a function by its descriptor in .opd,
        # whose first word is the address of its code: in an object file,
        # the relocation there names the code's section and its offset.
        if ".opd" in section_names:
            opd = section_names.index(".opd")
            targets = {}  # offset in .opd: (section, offset)
            for _, kind, _, _, offset, size, _, info, _, entsize in sections:
                if kind == SHT_RELA and info == opd:
                    for at in range(offset, offset + size, entsize):
                        where, what, addend = struct.unpack_from(end + "QQq", data, at)
                        value, shndx = symbols[what >> 32]
                        targets[where] = (section_names[shndx], value + addend)
            for number, (value, length, name, section) in enumerate(self.functions):
                if section == ".opd" and value in targets:
                    section, code = targets[value]
                    self.functions[number] = (code, length, name, section)
        self.dynamic = []
        entry = end + ("qQ" if wide else "iI")
        for kind, _, offset, _, _, size, _, _ in self.segments:
            if kind == PT_DYNAMIC:
                for at in range(offset, offset + size, struct.calcsize(entry)):
                    tag, value = struct.unpack_from(entry, data, at)
                    if tag == 0:
                        break
                    self.dynamic.append((tag, value))
        strtab = self.file_offset(self.value(DT_STRTAB))
        self.needed = [text(strtab, v) for t, v in self.dynamic if t == DT_NEEDED] if strtab is not None else []
        # The symbol versions needed, as (library, version): GLIBC_2.34, say.
        self.versions = []
        at = self.file_offset(self.value(DT_VERNEED))
        for _ in range((self.value(DT_VERNEEDNUM) or 0) if at is not None else 0):
            _, count, library, aux, following = struct.unpack_from(end + "HHIII", data, at)
            where = at + aux
            for _ in range(count):
                _, _, _, name, next_aux = struct.unpack_from(end + "IHHII", data, where)
                self.versions.append((text(strtab, library), text(strtab, name)))
                where += next_aux
            at += following
        self.interpreter = ""
        interp = self.segment(PT_INTERP)
        if interp:
            self.interpreter = data[interp[2]:interp[2] + interp[5]].rstrip(b"\0").decode()
        # The GNU properties that the linker kept, as type: value; their
        # data is padded to the size of an address.
        self.properties = {}
        notes = self.sections[".note.gnu.property"].contents if ".note.gnu.property" in self.sections else b""
        align = 8 if wide else 4
        at = 0
        while at + 12 <= len(notes):
            namesz, descsz, kind = struct.unpack_from(end + "III", notes, at)
            desc = at + 12 + (namesz + 3) // 4 * 4
            if kind == NT_GNU_PROPERTY_TYPE_0 and notes[at + 12:at + 12 + namesz] == b"GNU\0":
                where = desc
                while where + 8 <= desc + descsz:
                    pr_type, size = struct.unpack_from(end + "II", notes, where)
                    self.properties[pr_type] = int.from_bytes(notes[where + 8:where + 8 + size],
                                                              "little" if end == "<" else "big")
                    where += 8 + (size + align - 1) // align * align
            at = desc + (descsz + align - 1) // align * align

    def value(self, tag):
        return next((v for t, v in self.dynamic if t == tag), None)

    def segment(self, kind):
        return next((s for s in self.segments if s[0] == kind), None)

    def file_offset(self, address):
        """Where in the file a loaded address lies."""
        if address is None:
            return None
        for kind, _, offset, vaddr, _, filesz, _, _ in self.segments:
            if kind == PT_LOAD and vaddr <= address < vaddr + filesz:
                return offset + address - vaddr
        return None

    def bind_now(self):
        return bool((self.value(DT_FLAGS) or 0) & DF_BIND_NOW or (self.value(DT_FLAGS_1) or 0) & DF_1_NOW)

    def loaded(self):
        """The sections that are loaded into memory, by name."""
        return {name: s.contents for name, s in self.sections.items() if s.flags & SHF_ALLOC}

    def executable_data(self):
        """The loaded sections that are not code but lie on a page that an
        executable segment maps, with the page size its alignment gives."""
        found = []
        for kind, flags, _, vaddr, _, _, memsz, align in self.segments:
            if kind != PT_LOAD or not flags & PF_X:
                continue
            page = max(align, 1)
            start, end = vaddr // page * page, (vaddr + memsz + page - 1) // page * page
            found += [name for name, s in self.sections.items()
                      if s.flags & SHF_ALLOC and not s.flags & SHF_EXECINSTR and s.size
                      and s.address < end and s.address + s.size > start]
        return found


DLL_CHARACTERISTICS = {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100, "GUARD_CF": 0x4000}


class Pe:
    """A PE32+ file: its machine, time stamp, subsystem, DLL characteristics
    and the DLLs it imports."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("not a PE file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, nsections, self.timestamp, _, _, optsize, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        self.identity = ("COFF", self.machine)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        if self.magic != 0x20B:
            raise ValueError(f"optional header magic {self.magic:#x}, not PE32+")
        self.subsystem, self.characteristics = struct.unpack_from("<HH", data, opt + 68)
        import_rva = struct.unpack_from("<I", data, opt + 112 + 8)[0]
        sections = [struct.unpack_from("<8sIIII", data, opt + optsize + 40 * i) for i in range(nsections)]

        def offset(rva):
            for _, vsize, vaddr, rawsize, rawptr in sections:
                if vaddr <= rva < vaddr + max(vsize, rawsize):
                    return rawptr + rva - vaddr
            raise ValueError(f"address {rva:#x} is in no section")

        self.imports = []
        if import_rva:
            at = offset(import_rva)
            while True:
                name_rva = struct.unpack_from("<IIIII", data, at)[3]
                if not name_rva:
                    break
                start = offset(name_rva)
                self.imports.append(data[start:data.index(b"\0", start)].decode())
                at += 20

    def has(self, flag):
        return bool(self.characteristics & DLL_CHARACTERISTICS[flag])


def identity(path):
    """What machine a program, or an object file the compiler made, is for:
    ("ELF", class, byte order, machine) as the ELF header gives them, or
    ("COFF", machine) for a PE program or a COFF object, which begins with
    its machine."""
    program = read(path)
    if program is not None:
        return program.identity
    with open(path, "rb") as f:
        return ("COFF", struct.unpack("<H", f.read(2))[0])


def describe(identity):
    if identity[0] == "ELF":
        kind, bits, order, machine = identity
        return f"ELF machine {machine}, {32 * bits}-bit, {'little' if order == 1 else 'big'}-endian"
    return f"COFF machine {identity[1]:#x}"


def read(path):
    """An Elf or a Pe, whichever the file is; None for anything else."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"\x7fELF":
        return Elf(data)
    if data[:2] == b"MZ":
        return Pe(data)
    return None
