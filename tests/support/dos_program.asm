; A tiny DOS program for the tests (an EXE with an MZ header): it writes DOSRAN.TXT
; into DOS's current directory, holding that directory as DOS reports it, so that a
; test sees both that the program ran and where DOS's current directory was. Given a
; command line, it ends with errorlevel 3 after writing the file, as a failing program.
; It says on its standard output that it ran, in two lines, as a real decompression
; program reports its files.
; Assemble: nasm -f bin -o VOK.EXE dos_program.asm
bits 16
org 0

header:
  db 'MZ'
  dw (file_end - header) % 512        ; bytes in the last 512-byte page
  dw (file_end - header + 511) / 512  ; pages
  dw 0                                ; relocations
  dw 2                                ; header size in paragraphs (32 bytes)
  dw 0x0040                           ; extra paragraphs needed
  dw 0xFFFF                           ; extra paragraphs wanted
  dw 0                                ; SS (relative)
  dw 0x0400                           ; SP: a stack behind the code
  dw 0                                ; checksum
  dw 0                                ; IP
  dw 0                                ; CS (relative)
  dw 0x1C                             ; relocation table
  dw 0                                ; overlay
  times 32 - ($ - header) db 0

; The load module starts here; its offsets count from its own start.
%define at(label) (label - code)
code:
  mov bl, [es:0x80]           ; the length of the command line in the PSP
  mov [cs:at(exit_code)], bl
  push cs
  pop ds
  mov ah, 0x47                ; current directory of the current drive, without "\"
  xor dl, dl
  mov si, at(directory)
  int 0x21
  mov ah, 0x3C                ; create DOSRAN.TXT
  xor cx, cx
  mov dx, at(file_name)
  int 0x21
  jc done
  mov bx, ax
  mov di, at(directory)       ; the length of the directory's name
  xor cx, cx
count:
  cmp byte [di], 0
  je write
  inc di
  inc cx
  jmp count
write:
  mov ah, 0x40
  mov dx, at(directory)
  int 0x21
  mov ah, 0x3E
  int 0x21
done:
  mov ah, 0x09                ; the report on standard output, up to "$"
  mov dx, at(report)
  int 0x21
  mov al, 0
  cmp byte [at(exit_code)], 1  ; a lone blank is no command line
  jbe leave
  mov al, 3
leave:
  mov ah, 0x4C
  int 0x21

exit_code: db 0
report: db 'VOKFB.EX_ -> VOKFB.EXE entpackt', 13, 10, '1 Datei entpackt', 13, 10, '$'

file_name: db 'DOSRAN.TXT', 0
directory: times 68 db 0
file_end:
