# The Linux backend of the platform libraries: POSIX for the kernel, ALSA and JACK beneath the
# MIDI ports (RtMidi, libjack) and the audio output (libjack, PortAudio), a POSIX descriptor
# beneath the wave-audio device. Its libraries are found here, and GLOBAL, since the tests that
# run a JACK server of their own link libjack too.
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET GLOBAL rtmidi)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET GLOBAL portaudio-2.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET GLOBAL jack)

set(KERNEL_BACKEND_SOURCES kernel/posix/real_global_memory.cpp kernel/posix/real_files.cpp
  kernel/posix/real_profile.cpp kernel/posix/real_module_loader.cpp kernel/posix/real_timer.cpp)
set(KERNEL_BACKEND_LINKS Threads::Threads ${CMAKE_DL_LIBS})

set(SOUND_SYSTEM_BACKEND_SOURCES sound_system/linux/sound_system.cpp sound_system/linux/contained_call.cpp)
set(SOUND_SYSTEM_BACKEND_LINKS PkgConfig::ALSA PkgConfig::JACK Threads::Threads)

set(MIDI_BACKEND_SOURCES midi/linux/midi_ports.cpp midi/linux/jack_midi_out.cpp)
set(MIDI_BACKEND_LINKS PkgConfig::RTMIDI PkgConfig::ALSA PkgConfig::JACK)

set(AUDIO_BACKEND_SOURCES audio/linux/open_device_output.cpp audio/linux/portaudio_stream.cpp
  audio/linux/jack_audio_stream.cpp)
set(AUDIO_BACKEND_LINKS PkgConfig::PORTAUDIO PkgConfig::JACK)

set(MEDIA_BACKEND_SOURCES media/posix/wave_file.cpp)
set(MEDIA_BACKEND_LINKS)
